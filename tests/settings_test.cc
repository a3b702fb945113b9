// The settings file ti89sync.ini: what it may hold, and each way it can be
// wrong, told with its line.
#include "settings.h"

#include "charset.h"
#include "convert.h"
#include "test_support.h"

namespace {

class SettingsFile : public ScratchTest {
 protected:
  void TearDown() override {
    set_character_mode(CALCULATOR_BYTES);
    ScratchTest::TearDown();
  }
};

TEST_F(SettingsFile, ReadsTheCharset) {
  const struct {
    const char* what;
    std::string file;  // "<none>": no file
    int mode;
  } cases[] = {
      {"no file", "<none>", CALCULATOR_BYTES},
      {"an empty file", "", CALCULATOR_BYTES},
      {"utf-8", "charset=utf-8\n", UTF8_CHARACTERS},
      {"calculator", "charset=calculator\n", CALCULATOR_BYTES},
      {"spaces, tabs, CR LF, comments and blank lines",
       "# the working folder's settings\r\n\r\n  charset \t=  utf-8   # for today's editors\r\n"
       "\n#charset=calculator\n",
       UTF8_CHARACTERS},
      {"no line end after the last line", "charset = utf-8", UTF8_CHARACTERS},
      {"any case", "CharSet = UTF-8\n", UTF8_CHARACTERS},
      {"a byte-order mark first",
       "\xef\xbb\xbf"
       "charset=utf-8\n",
       UTF8_CHARACTERS},
  };
  for (auto& c : cases) {
    remove_file(settings_file_name);
    if (c.file != "<none>") write_file("ti89sync.ini", c.file);
    Settings settings = {-1};
    char problem[512] = "untouched";
    EXPECT_EQ(read_settings(&settings, problem, sizeof problem), SETTINGS_READ) << c.what;
    EXPECT_EQ(settings.character_mode, c.mode) << c.what;
    EXPECT_STREQ(problem, "") << c.what;
  }
}

TEST_F(SettingsFile, RefusesAnythingElseNamingTheLine) {
  const struct {
    std::string file;
    const char* problem;
  } cases[] = {
      {"charset=latin-1\n",
       "ti89sync.ini, line 1: charset can be utf-8 or calculator, not 'latin-1'"},
      {"charset=\n", "ti89sync.ini, line 1: charset can be utf-8 or calculator, not ''"},
      {"# comment\n\ncolour = red\n",
       "ti89sync.ini, line 3: 'colour' is not a setting I know; the only one is charset"},
      {"charset=utf-8\n[section]\n",
       "ti89sync.ini, line 2: '[section]' is not a setting: write charset = utf-8 or charset = "
       "calculator"},
      {"utf-8\n",
       "ti89sync.ini, line 1: 'utf-8' is not a setting: write charset = utf-8 or charset = "
       "calculator"},
      {"charset=utf-8\ncharset=utf-8\n", "ti89sync.ini, line 2: charset is set already on line 1"},
      {"charset=utf-8 calculator\n",
       "ti89sync.ini, line 1: charset can be utf-8 or calculator, not 'utf-8 calculator'"},
      {std::string(20000, '#'),
       "ti89sync.ini is longer than 16384 bytes, which no settings file is"},
  };
  for (auto& c : cases) {
    write_file("ti89sync.ini", c.file);
    Settings settings = {-1};
    char problem[512];
    EXPECT_EQ(read_settings(&settings, problem, sizeof problem), SETTINGS_WRONG) << c.file;
    EXPECT_STREQ(problem, c.problem);
    EXPECT_EQ(settings.character_mode, CALCULATOR_BYTES) << c.file;
  }
  remove_file("ti89sync.ini");
  make_dir("ti89sync.ini");
  Settings settings;
  char problem[512];
  EXPECT_EQ(read_settings(&settings, problem, sizeof problem), SETTINGS_WRONG);
  EXPECT_STREQ(problem, "ti89sync.ini cannot be read");
}

TEST_F(SettingsFile, UseSetsTheModeOrShowsTheProblem) {
  write_file("ti89sync.ini", "charset=utf-8\n");
  EXPECT_EQ(use_folder_settings(), SETTINGS_READ);
  EXPECT_EQ(character_mode(), UTF8_CHARACTERS);
  remove_file("ti89sync.ini");
  EXPECT_EQ(use_folder_settings(), SETTINGS_READ);
  EXPECT_EQ(character_mode(), CALCULATOR_BYTES);
  EXPECT_TRUE(boxes().empty());
  write_file("ti89sync.ini", "charset=utf8\n");
  EXPECT_EQ(use_folder_settings(), SETTINGS_WRONG);
  EXPECT_EQ(character_mode(), CALCULATOR_BYTES);
  EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!",
                                        "ti89sync.ini, line 1: charset can be utf-8 or "
                                        "calculator, not 'utf8'. Nothing was converted."}}));
}

}  // namespace
