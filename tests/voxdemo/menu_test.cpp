/*
 * Runs the whole sample program through its menu, with typed keys as input and a ScriptedDriver in
 * place of a real one, then checks the driver calls, the text shown, and the files and flags left
 * behind. Tests build the driver before runProgram, because the start-up calls must already reach
 * it. Keys arrive by two routes: those queued in typed are handed out only when the program waits,
 * while read hooks push keys straight into the keyboard buffer, where a polling playback or
 * recording loop can see them. Captured text is recorded instead of drawn, so a test looks either
 * at row() or at output.
 */
#include "voxdemo/menu.h"

#include <gtest/gtest.h>

#include "common/voice_format.h"
#include "tests/data/voice_file.h"
#include "tests/voxdemo/program_fixture.h"

namespace voxtest {
namespace {

class MenuTest : public ProgramTest {
 protected:
  // A small voice file to load: header and one voice block of `samples` bytes.
  static std::string voiceFile(std::size_t samples = 10) {
    return fixtures::voiceFile(fixtures::newVoice(0xA5, 0, std::string(samples, '\x80')));
  }
  // Types "1", the name and Enter at the menu.
  void typeLoad(const std::string& name) {
    // The three steps are queued at once but taken one per wait, so a test can line up a complete
    // session before the program starts.
    typed.type({keys::one});
    typed.typeText(name);
    typed.type({keys::enter});
  }
  // Picks the status values out of the captured texts by shape: exactly four characters, the first
  // a hexadecimal digit. "0005" and "FFFF" pass, while longer labels and two-character echoes do
  // not. It needs captureOutput before the run, or output stays empty.
  std::vector<std::string> statusShown() const {
    std::vector<std::string> shown;
    for (const auto& o : output) {
      if (o.text.size() == 4 && std::isxdigit(static_cast<unsigned char>(o.text[0]))) shown.push_back(o.text);
    }
    return shown;
  }
  // Takes the list from ScriptedDriver::functions(), so the result is the number of calls made to
  // one driver function during the run.
  std::size_t count(const std::vector<std::uint16_t>& functions, std::uint16_t f) const {
    return static_cast<std::size_t>(std::count(functions.begin(), functions.end(), f));
  }
};

TEST_F(MenuTest, PlayBeforeAnyLoadMakesNoDriverCall) {
  ScriptedDriver driver;
  // The first key asks for playback and is refused, Space dismisses the message and Esc leaves the
  // menu. An exact match of the call list then shows that nothing followed the five start-up
  // calls.
  typed.type({keys::two, keys::space, keys::esc});
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(driver.functions(),
            (std::vector<std::uint16_t>{fn::getVersion, fn::setIoAddress, fn::setInterrupt, fn::initialise,
                                        fn::setStatusAddress}));
  // A leftover key would mean that the program ended before reaching the wait it was meant for.
  EXPECT_EQ(typed.left(), 0u);
}

TEST_F(MenuTest, PlayRefusalStaysOnTheMessageLineUntilAKey) {
  ScriptedDriver driver;
  typed.type({keys::two});  // and then no key: the run ends while the refusal shows
  // With the queue empty, the next wait gets no key and the run ends by exception. The screen is
  // therefore frozen as it was at that wait, and row 15 can be read before anything clears it.
  EXPECT_THROW(runProgram(), host::InputEnded);
  EXPECT_EQ(row(15), "File not load.");
}

TEST_F(MenuTest, StatusDisplayIsWrittenOnlyWhenItChanges) {
  writeFile("A.VOC", voiceFile());
  ScriptedDriver driver;
  // Each value appears twice except the last, so five values hold only three distinct states. A
  // display that wrote on every poll would show repeats and break the comparison below.
  driver.setPlaySequence({0x0005, 0x0005, 0x0003, 0x0003, 0x0000});
  typeLoad("A.VOC");
  typed.type({keys::two, keys::esc});
  captureOutput();
  EXPECT_EQ(runProgram(), 0);
  // The changes during playback, then the final value.
  EXPECT_EQ(statusShown(), (std::vector<std::string>{"0005", "0003", "0000"}));
  // This must stop the test on failure, because the iterator found next is dereferenced without a
  // check of its own.
  ASSERT_EQ(count(driver.functions(), fn::play), 1u);
  auto play = std::find_if(driver.calls().begin(), driver.calls().end(),
                           [](auto& c) { return c.function == fn::play; });
  // The voice data starts after the 26-byte file header, so the driver is given the buffer address
  // plus 26 and not the start of the buffer.
  EXPECT_EQ(play->esdi, voxdemo::voiceBuffer.plus(26));
}

TEST_F(MenuTest, PlaybackThatIsOverAtOnceShowsZero) {
  writeFile("A.VOC", voiceFile());
  ScriptedDriver driver;
  driver.setPlaySequence({0x0000});
  // The driver leaves a non-zero status at start-up, so only playback can show 0000.
  driver.setReadHook([&driver](std::size_t) {
    // The hook writes only while the last recorded call is the one that set the status address.
    // Once play has been called the condition is false, so the 0 stored by the play sequence is
    // not overwritten.
    if (driver.calls().back().function == fn::setStatusAddress)
      host::atomicPokeWord(driver.statusAddress(), 0x0A5A);
  });
  typeLoad("A.VOC");
  typed.type({keys::two, keys::esc});
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(count(driver.functions(), fn::play), 1u);
  // The screen is read here, so output is not captured in this test.
  EXPECT_EQ(row(6), "Voice status  : 0000");
}

TEST_F(MenuTest, AFileWithAWrongCheckWordIsStillPlayed) {
  std::string file = voiceFile();
  // Two bytes are replaced by two, so the file keeps its length and only the check word differs
  // from a good file.
  file.replace(vox::headerField::check, 2, fixtures::le16(0x1234));
  writeFile("W.VOC", file);
  ScriptedDriver driver;
  typeLoad("W.VOC");
  typed.type({keys::space});  // dismisses "Wrong voice file format"
  typed.type({keys::two, keys::esc});
  captureOutput();
  EXPECT_EQ(runProgram(), 0);
  EXPECT_NE(allOutput().find("Wrong voice file format"), std::string::npos);
  // One play call proves that the load marked the voice as ready in spite of the message. The
  // default sequence FFFFh, 0 then ends playback without a key.
  ASSERT_EQ(count(driver.functions(), fn::play), 1u);
  auto play = std::find_if(driver.calls().begin(), driver.calls().end(),
                           [](auto& c) { return c.function == fn::play; });
  EXPECT_EQ(play->esdi, voxdemo::voiceBuffer.plus(26));
}

TEST_F(MenuTest, OptionsAreChosenByTheCharacterSoTheKeypadDigitsWork) {
  writeFile("A.VOC", voiceFile());
  ScriptedDriver driver;
  // The low bytes 31h and 32h are the characters 1 and 2, as in keys::one and keys::two. Only the
  // high byte, the scan code, differs, so matching on the full word would miss these keys.
  constexpr std::uint16_t keypad1 = 0x4F31, keypad2 = 0x5032;
  typed.type({keypad2, keys::space});  // "File not load." and the key that dismisses it
  typed.type({keypad1});
  typed.typeText("A.VOC");
  typed.type({keys::enter, keypad2, keys::esc});
  EXPECT_EQ(runProgram(), 0);
  // The first keypad 2 came before the load and was refused, so the single play call counted below
  // belongs to the second one.
  EXPECT_EQ(voxdemo::voiceReady, 1);
  EXPECT_EQ(count(driver.functions(), fn::play), 1u);
  EXPECT_EQ(typed.left(), 0u);
}

// Which way each text goes: standard output turns "\n" into CR LF, the console writes it as
// it stands.
TEST_F(MenuTest, EachTextGoesToStandardOutputOrToTheConsole) {
  writeFile("A.VOC", voiceFile());
  ScriptedDriver driver;
  // A sequence of one value never ends by itself, so playback lasts until the Esc pushed by the
  // hook. Recording, in contrast, runs down to 0 and needs no key.
  driver.setPlaySequence({0xFFFF});
  driver.setRecordSequence({0xFFFF, 0});
  // An answer of 1 to the end request makes the program call stop, which brings the status to 0.
  // With the default answer of 0 this playback would go on.
  driver.queueResults(fn::requestEnd, {1});
  driver.setReadHook([&driver](std::size_t read) {
    auto last = driver.calls().back().function;
    // Read numbers restart at 0 for recording as well as for playback, and reads made before the
    // first of either are counted too. The check on the last function keeps this key out of those
    // other phases.
    if (read == 2 && last == fn::play) host::pushKey(keys::space);  // pause
    if (read == 5 && last == fn::resume) host::pushKey(keys::esc);  // stop after the resume
  });
  typed.type({keys::two, keys::space});  // refused, then dismissed
  typeLoad("A.VOC");
  typed.type({keys::two, keys::space});  // played, paused and resumed
  typed.type({keys::three, keys::space});
  // Option 4 gets as far as the name prompt because a recording exists by now. Esc there gives up
  // the save, and the following F1 is typed at the menu again.
  typed.type({keys::four, keys::esc});
  typed.type({keys::f1});
  typeLoad("NONE.VOC");
  typed.type({keys::space, keys::esc});
  captureOutput();
  EXPECT_EQ(runProgram(), 0);

  using host::ConsoleRoute;
  // Texts are compared whole, including any line end, so an entry must equal one single write by
  // the program. The echo of F1 contains a zero byte and needs its explicit length of 2, or the
  // string would be empty.
  const std::pair<std::string, ConsoleRoute> expected[] = {
      {"Resonant Voice System\n", ConsoleRoute::StandardOutput},
      {"Defined Intr Num: 7\n", ConsoleRoute::StandardOutput},
      {"Voice status  : 0000\n", ConsoleRoute::StandardOutput},
      {"1.   Load Voice File", ConsoleRoute::DirectConsole},
      {"Esc  Exit", ConsoleRoute::DirectConsole},
      {"Option: ", ConsoleRoute::DirectConsole},
      {"File not load.\n", ConsoleRoute::StandardOutput},
      {"Filename: ", ConsoleRoute::StandardOutput},
      {"Loading...", ConsoleRoute::DirectConsole},
      {"[Esc] to exit or [Space] to pause...", ConsoleRoute::DirectConsole},
      {"FFFF", ConsoleRoute::StandardOutput},
      {"Press [Space] to continue...", ConsoleRoute::StandardOutput},
      {"0000", ConsoleRoute::StandardOutput},
      {"Press [Space] to start...", ConsoleRoute::DirectConsole},
      {"Press [Enter] to stop...", ConsoleRoute::DirectConsole},
      {std::string("\0\b", 2), ConsoleRoute::StandardOutput},
      {"Open file error.", ConsoleRoute::DirectConsole},
  };
  for (const auto& [text, route] : expected) {
    SCOPED_TRACE(text);
    // A text may be written several times in the session. Each occurrence must take the expected
    // route, and the count guards against an entry that passes merely because it never matched.
    std::size_t seen = 0;
    for (const auto& o : output) {
      if (o.text != text) continue;
      ++seen;
      EXPECT_EQ(o.route, route);
    }
    EXPECT_GT(seen, 0u) << "never written";
  }
}

TEST_F(MenuTest, EscAsksTheDriverToEndAndStopsWhenItCannot) {
  writeFile("A.VOC", voiceFile());
  ScriptedDriver driver;
  driver.setPlaySequence({0xFFFF});
  // The first Esc, at read 3, is answered with 0 and playback goes on. The second, at read 6, is
  // answered with 1, and only then does the program call stop.
  driver.queueResults(fn::requestEnd, {0, 1});
  driver.setReadHook([](std::size_t read) {
    if (read == 3 || read == 6) host::pushKey(keys::esc);
  });
  typeLoad("A.VOC");
  typed.type({keys::two, keys::esc});
  EXPECT_EQ(runProgram(), 0);
  auto f = driver.functions();
  // functions() returns a new vector at each call, so both iterators must come from the one copy
  // held in f. The slice runs to the end of the session and would also reveal calls made after the
  // stop.
  std::vector<std::uint16_t> playback(std::find(f.begin(), f.end(), fn::play), f.end());
  EXPECT_EQ(playback, (std::vector<std::uint16_t>{fn::play, fn::requestEnd, fn::requestEnd, fn::stop}));
  for (const auto& call : driver.calls()) {
    if (call.function == fn::requestEnd) {
      EXPECT_EQ(call.ax, 1);
    }
  }
}

TEST_F(MenuTest, PauseWaitsForSpaceOnlyAndThrowsOtherKeysAway) {
  writeFile("A.VOC", voiceFile());
  ScriptedDriver driver;
  driver.setPlaySequence({0xFFFF});
  driver.setReadHook([](std::size_t read) {
    // Pausing and resuming do not restart the read count. The Space at read 2 pauses, and read 5
    // is reached only after the typed Space has resumed playback.
    if (read == 2) host::pushKey(keys::space);
    if (read == 5) host::pushKey(keys::esc);
  });
  driver.queueResults(fn::requestEnd, {1});
  typeLoad("A.VOC");
  // While paused: a stray Esc, then Space; the last Esc leaves the menu.
  typed.type({keys::two, keys::esc, keys::space, keys::esc});
  EXPECT_EQ(runProgram(), 0);
  auto f = driver.functions();
  std::vector<std::uint16_t> playback(std::find(f.begin(), f.end(), fn::play), f.end());
  // Had the stray Esc been kept for later or taken as a request to end, requestEnd would appear at
  // another place or the menu would close with keys left over.
  EXPECT_EQ(playback,
            (std::vector<std::uint16_t>{fn::play, fn::pause, fn::resume, fn::requestEnd, fn::stop}));
}

TEST_F(MenuTest, OtherKeysAtThePromptAreEchoedAsTheirCharacter) {
  ScriptedDriver driver;
  typed.type({keys::f1, 0x0010, 0x1E61, keys::esc});
  captureOutput();
  EXPECT_EQ(runProgram(), 0);
  std::vector<std::string> echoed;
  for (const auto& o : output) {
    // An echo is one character followed by a backspace, written as a single text. Index 1 is
    // checked after the size, so shorter texts are not read past their end.
    if (o.text.size() == 2 && o.text[1] == '\b') echoed.push_back(o.text);
  }
  // F1 (3B00h) is echoed as its character byte 00h; 0010h is below 20h and ignored.
  EXPECT_EQ(echoed, (std::vector<std::string>{std::string("\0\b", 2), "a\b"}));
}

TEST_F(MenuTest, RecordingWaitsForSpaceAndStopsOnEnter) {
  ScriptedDriver driver;
  driver.setRecordSequence({0xFFFF});
  driver.setRecordedSamples(std::vector<std::uint8_t>(100, 0x90));
  driver.setReadHook([](std::size_t read) {
    // This Space arrives while recording is running and must not end it. The Enter at read 4 does,
    // which the single stop call below confirms.
    if (read == 2) host::pushKey(keys::space);  // thrown away
    if (read == 4) host::pushKey(keys::enter);
  });
  // Esc and Enter are typed while the program waits for Space, so neither may start or cancel the
  // recording. The last Esc leaves the menu.
  typed.type({keys::three, keys::esc, keys::enter, keys::space, keys::esc});
  EXPECT_EQ(runProgram(), 0);
  auto f = driver.functions();
  std::vector<std::uint16_t> recording(std::find(f.begin(), f.end(), fn::setOutput), f.end());
  EXPECT_EQ(recording, (std::vector<std::uint16_t>{fn::setOutput, fn::record, fn::stop, fn::setOutput}));
  auto record = *std::find_if(driver.calls().begin(), driver.calls().end(),
                              [](auto& c) { return c.function == fn::record; });
  EXPECT_EQ(record.esdi, voxdemo::voiceBuffer.plus(26));
  // The room offered is the 131072-byte buffer less the 26 bytes of header: 131072 - 26 = 131046.
  EXPECT_EQ(record.dxcx, 131046u);
  EXPECT_EQ(record.ax, 11000);
  // The slice compared above has four calls and reaches the end of the list, so the entry four
  // from the end is the first setOutput. It passes 0 before recording, and the final one passes 1
  // afterwards.
  EXPECT_EQ(driver.calls()[f.size() - 4].ax, 0);
  EXPECT_EQ(driver.calls().back().ax, 1);
  EXPECT_EQ(voxdemo::voiceRecorded, 1);
  EXPECT_EQ(voxdemo::voiceReady, 1);
  // The buffer starts with a fresh header.
  EXPECT_TRUE(std::equal(vox::headerTemplate.begin(), vox::headerTemplate.end(),
                         host::hostPointer(voxdemo::voiceBuffer, 26)));
}

TEST_F(MenuTest, RecordingSurvivesAFailedLoadAndIsSaved) {
  ScriptedDriver driver;
  driver.setRecordSequence({0xFFFF, 0xFFFF, 0});
  driver.setRecordedSamples(std::vector<std::uint8_t>(100, 0x42));
  typed.type({keys::three, keys::space});
  typeLoad("MISSING.VOC");
  typed.type({keys::space});  // dismisses "Open file error."
  // No name is typed at this prompt, only End and Enter, so the name left by the failed load is
  // used.
  typed.type({keys::four, host::keyCode::end});
  typed.type({keys::enter, keys::esc});
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(voxdemo::voiceRecorded, 1);
  // The same name serves the save: the recording went to MISSING.VOC.
  std::string saved = readFile("MISSING.VOC");
  // The parts are the 26-byte header, a 4-byte block head, 102 bytes of block data and the
  // terminator, 133 in all. The 102 are two field bytes and the 100 samples, and they reappear as
  // the low length byte at offset 27.
  ASSERT_EQ(saved.size(), 26u + 4 + 102 + 1);
  EXPECT_EQ(saved.substr(0, 26), std::string(vox::headerTemplate.begin(), vox::headerTemplate.end()));
  EXPECT_EQ(static_cast<std::uint8_t>(saved[26]), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(saved[27]), 102);
  EXPECT_EQ(saved.back(), '\0');
}

TEST_F(MenuTest, NoVoiceRecordedAfterALoad) {
  writeFile("A.VOC", voiceFile());
  ScriptedDriver driver;
  // The status is 0 from the start, so this recording is over at once and needs no key to stop it.
  driver.setRecordSequence({0});
  typed.type({keys::three, keys::space});
  typeLoad("A.VOC");
  typed.type({keys::four});  // the key that dismisses the message follows
  typed.type({keys::space, keys::esc});
  captureOutput();
  EXPECT_EQ(runProgram(), 0);
  // The load has replaced the recording in the buffer, so the voice can still be played but no
  // longer counts as recorded.
  EXPECT_EQ(voxdemo::voiceRecorded, 0);
  EXPECT_EQ(voxdemo::voiceReady, 1);
  // Refused before any prompt for a name: the message came once the load had prompted.
  std::vector<std::string> prompts;
  // Keeping both texts in one list checks their order as well as their number. A save that
  // prompted first would add a second "Filename: ".
  for (const auto& o : output) {
    if (o.text == "Filename: " || o.text == "No voice recorded.") prompts.push_back(o.text);
  }
  EXPECT_EQ(prompts, (std::vector<std::string>{"Filename: ", "No voice recorded."}));
}

TEST_F(MenuTest, NoVoiceRecordedWaitsForAKey) {
  ScriptedDriver driver;
  typed.type({keys::four});
  // The exception shows that the program was waiting for a key after the refusal and had not gone
  // straight back to redraw the menu.
  EXPECT_THROW(runProgram(), host::InputEnded);
  EXPECT_EQ(row(15), "No voice recorded.");
}

}  // namespace
}  // namespace voxtest
