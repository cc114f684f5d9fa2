/*
 * Checks the rule that gives a file name the extension .VOC, together with ASCII upper-casing.
 * Tables of names go through one helper that applies the two steps in both orders, since the
 * program's two users of the rule differ in that order. The expected results agree in each row, so
 * both users arrive at the same name.
 */
#include "common/file_names.h"

#include <gtest/gtest.h>

#include <span>

namespace {

// One input name with the result expected from each order of the two steps.
struct NameCase {
  const char* given;
  const char* joiner;   // after upper-casing, as the joiner does before the rule
  const char* checker;  // the rule on the name as given, then upper-cased
};

void expectBothForms(std::span<const NameCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    std::string joinerName = c.given;
    // Changes the string in place, which is why each order starts from its own fresh copy of the
    // given name.
    vox::upperCaseAscii(joinerName);
    EXPECT_EQ(vox::replaceExtension(joinerName, ".VOC"), c.joiner);
    std::string checkerName = c.given;
    EXPECT_EQ(vox::upperCaseAscii(vox::replaceExtension(checkerName, ".VOC")), c.checker);
  }
}

// Only a dot after the last separator starts an extension. In "..\\DEMO" the dots belong to the
// folder, so .VOC is appended, while "DEMO." has its bare dot replaced. In ".hidden" the dot comes
// first, so the whole name counts as extension and just ".VOC" remains.
TEST(NameRule, TableOfNamesInBothForms) {
  const NameCase cases[] = {
      {"DEMO", "DEMO.VOC", "DEMO.VOC"},
      {"DEMO.WAV", "DEMO.VOC", "DEMO.VOC"},
      {"DEMO.", "DEMO.VOC", "DEMO.VOC"},
      {"demo.wav", "DEMO.VOC", "DEMO.VOC"},
      {"..\\DEMO", "..\\DEMO.VOC", "..\\DEMO.VOC"},
      {"A.B\\C.D\\E.F", "A.B\\C.D\\E.VOC", "A.B\\C.D\\E.VOC"},
      // The host forms: '/' separates too, and mixed case.
      {"../demo", "../DEMO.VOC", "../DEMO.VOC"},
      {"a.b/c.d/e.f", "A.B/C.D/E.VOC", "A.B/C.D/E.VOC"},
      {"a.b\\c.d/e.f", "A.B\\C.D/E.VOC", "A.B\\C.D/E.VOC"},
      {"/home/u/old.sounds/a.voc", "/HOME/U/OLD.SOUNDS/A.VOC", "/HOME/U/OLD.SOUNDS/A.VOC"},
      {"Sounds/Demo.Wav", "SOUNDS/DEMO.VOC", "SOUNDS/DEMO.VOC"},
      {".hidden", ".VOC", ".VOC"},
  };
  expectBothForms(cases);
}

// Every letter, in either case, in a folder and in the last component; the characters next to
// the letter ranges stay as they are.
TEST(NameRule, EveryLetterInBothCasesInFoldersAndTheLastComponent) {
  // Rows with a dot inside the folder name show that it survives, even when the last component has
  // none of its own and .VOC is appended.
  const NameCase cases[] = {
      {"abcdefghijklmnopqrstuvwxyz\\abcdefghijklmnopqrstuvwxyz",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ\\ABCDEFGHIJKLMNOPQRSTUVWXYZ.VOC",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ\\ABCDEFGHIJKLMNOPQRSTUVWXYZ.VOC"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ/ABCDEFGHIJKLMNOPQRSTUVWXYZ.WAV",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ/ABCDEFGHIJKLMNOPQRSTUVWXYZ.VOC",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ/ABCDEFGHIJKLMNOPQRSTUVWXYZ.VOC"},
      {"abcdefghijklm.nopqrstuvwxyz\\NOPQRSTUVWXYZ.abcdefghijklm",
       "ABCDEFGHIJKLM.NOPQRSTUVWXYZ\\NOPQRSTUVWXYZ.VOC", "ABCDEFGHIJKLM.NOPQRSTUVWXYZ\\NOPQRSTUVWXYZ.VOC"},
      {"NOPQRSTUVWXYZ.ABCDEFGHIJKLM/abcdefghijklm", "NOPQRSTUVWXYZ.ABCDEFGHIJKLM/ABCDEFGHIJKLM.VOC",
       "NOPQRSTUVWXYZ.ABCDEFGHIJKLM/ABCDEFGHIJKLM.VOC"},
      {"aBcDeFgHiJkLmNoPqRsTuVwXyZ\\AbCdEfGhIjKlMnOpQrStUvWxYz.Voc",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ\\ABCDEFGHIJKLMNOPQRSTUVWXYZ.VOC",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ\\ABCDEFGHIJKLMNOPQRSTUVWXYZ.VOC"},
      {"@[`{\\@[`{.x", "@[`{\\@[`{.VOC", "@[`{\\@[`{.VOC"},
  };
  expectBothForms(cases);
}

// The result is 304 characters long: no DOS length limit is applied to the name.
TEST(NameRule, LongNamesAreNeitherCutNorRefused) {
  std::string name(300, 'X');
  EXPECT_EQ(vox::replaceExtension(name, ".VOC"), std::string(300, 'X') + ".VOC");
}

TEST(UpperCase, OnlyAsciiLettersChange) {
  // Byte 0xE4 is a lower-case letter in Latin-1, so an upper-casing that followed the locale could
  // change it. It has to stay as it is.
  std::string text = "abz-AZ_09\xe4";
  EXPECT_EQ(vox::upperCaseAscii(text), "ABZ-AZ_09\xe4");
}

}  // namespace
