// The page's tests in Debian's Chromium: Playwright drives /usr/bin/chromium and downloads no
// browser of its own. The tests start their own server on 127.0.0.1.
import { defineConfig } from '@playwright/test';

export default defineConfig({
  testDir: '.',
  timeout: 60000,
  expect: { timeout: 15000 },
  workers: 2,
  reporter: [['list']],
  outputDir: process.env.VOX_WEB_BUILD ? `${process.env.VOX_WEB_BUILD}/test-results` : '../../../build-web/test-results',
  use: {
    browserName: 'chromium',
    launchOptions: {
      executablePath: process.env.VOX_CHROMIUM || '/usr/bin/chromium',
      args: ['--autoplay-policy=no-user-gesture-required'],
    },
    acceptDownloads: true,
  },
});
