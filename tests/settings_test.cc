// The settings file ti89sync.ini: what it may hold (the character mode and
// the calculator model), and each way it can be wrong, told with its line.
#include "settings.h"

#include "charset.h"
#include "convert.h"
#include "model.h"
#include "test_support.h"

namespace {

// Each test here can leave the character mode and calculator model changed for the whole process,
// so TearDown puts both back to CALCULATOR_BYTES and MODEL_TI89 before the scratch folder goes,
// and later tests start from those defaults.
class SettingsFile : public ScratchTest {
 protected:
  void TearDown() override {
    set_character_mode(CALCULATOR_BYTES);
    set_calculator_model(MODEL_TI89);
    ScratchTest::TearDown();
  }
};

TEST_F(SettingsFile, ReadsTheCharsetAndTheCalculator) {
  // One row per file that read_settings must accept, with the mode and model it should yield; the
  // blank-line, comment, CR LF and byte-order-mark rows all yield the same utf-8 result as the
  // plain row.
  const struct {
    const char* what;
    std::string file;  // "<none>": no file
    int mode;
    int model;
  } cases[] = {
      {"no file", "<none>", CALCULATOR_BYTES, MODEL_TI89},
      {"an empty file", "", CALCULATOR_BYTES, MODEL_TI89},
      {"utf-8", "charset=utf-8\n", UTF8_CHARACTERS, MODEL_TI89},
      {"calculator", "charset=calculator\n", CALCULATOR_BYTES, MODEL_TI89},
      {"spaces, tabs, CR LF, comments and blank lines",
       "# the working folder's settings\r\n\r\n  charset \t=  utf-8   # for today's editors\r\n"
       "\n#charset=calculator\n",
       UTF8_CHARACTERS, MODEL_TI89},
      {"no line end after the last line", "charset = utf-8", UTF8_CHARACTERS, MODEL_TI89},
      {"any case", "CharSet = UTF-8\n", UTF8_CHARACTERS, MODEL_TI89},
      {"a byte-order mark first",
       "\xef\xbb\xbf"
       "charset=utf-8\n",
       UTF8_CHARACTERS, MODEL_TI89},
      {"the TI-89 said", "calculator=ti89\n", CALCULATOR_BYTES, MODEL_TI89},
      {"the TI-92 Plus", "calculator = ti92plus\n", CALCULATOR_BYTES, MODEL_TI92PLUS},
      {"the Voyage 200, in any case", "Calculator\t= V200\n", CALCULATOR_BYTES, MODEL_V200},
      {"both settings, either order", "calculator = v200\r\ncharset = utf-8\r\n", UTF8_CHARACTERS,
       MODEL_V200},
  };
  for (auto& c : cases) {
    remove_file(settings_file_name);
    if (c.file != "<none>") write_file("ti89sync.ini", c.file);
    // Both fields start at -1, which matches no mode or model, so the checks below prove that
    // read_settings filled each one in, defaults included.
    Settings settings = {-1, -1};
    // A text that no accepted file should leave behind; the check at the end of the loop shows
    // that a successful read empties the problem text.
    char problem[512] = "untouched";
    EXPECT_EQ(read_settings(&settings, problem, sizeof problem), SETTINGS_READ) << c.what;
    EXPECT_EQ(settings.character_mode, c.mode) << c.what;
    EXPECT_EQ(settings.calculator_model, c.model) << c.what;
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
       "ti89sync.ini, line 3: 'colour' is not a setting I know; the settings are charset and "
       "calculator"},
      {"charset=utf-8\n[section]\n",
       "ti89sync.ini, line 2: '[section]' is not a setting: a setting is a line such as charset "
       "= utf-8 or calculator = ti92plus"},
      {"utf-8\n",
       "ti89sync.ini, line 1: 'utf-8' is not a setting: a setting is a line such as charset = "
       "utf-8 or calculator = ti92plus"},
      {"charset=utf-8\ncharset=utf-8\n", "ti89sync.ini, line 2: charset is set already on line 1"},
      {"charset=utf-8 calculator\n",
       "ti89sync.ini, line 1: charset can be utf-8 or calculator, not 'utf-8 calculator'"},
      {std::string(20000, '#'),
       "ti89sync.ini is longer than 16384 bytes, which no settings file is"},
      {"charset=utf-8\ncalculator=ti83\n",
       "ti89sync.ini, line 2: calculator can be ti89, ti92plus or v200, not 'ti83'"},
      {"calculator = TI-92 Plus\n",
       "ti89sync.ini, line 1: calculator can be ti89, ti92plus or v200, not 'TI-92 Plus'"},
      {"calculator=v200\n\ncalculator=v200\n",
       "ti89sync.ini, line 3: calculator is set already on line 1"},
  };
  for (auto& c : cases) {
    write_file("ti89sync.ini", c.file);
    // Starting from -1 again, the checks below show that a refused file still leaves the defaults
    // in place, not partly read values.
    Settings settings = {-1, -1};
    char problem[512];
    EXPECT_EQ(read_settings(&settings, problem, sizeof problem), SETTINGS_WRONG) << c.file;
    EXPECT_STREQ(problem, c.problem);
    EXPECT_EQ(settings.character_mode, CALCULATOR_BYTES) << c.file;
    EXPECT_EQ(settings.calculator_model, MODEL_TI89) << c.file;
  }
  // A folder with the settings file's name exists but cannot be read, and the message for that
  // case gives no line.
  remove_file("ti89sync.ini");
  make_dir("ti89sync.ini");
  Settings settings;
  char problem[512];
  EXPECT_EQ(read_settings(&settings, problem, sizeof problem), SETTINGS_WRONG);
  EXPECT_STREQ(problem, "ti89sync.ini cannot be read");
}

// use_folder_settings changes the process-wide mode and model that character_mode and
// calculator_model report.
TEST_F(SettingsFile, UseSetsTheModeOrShowsTheProblem) {
  write_file("ti89sync.ini", "charset=utf-8\ncalculator=v200\n");
  EXPECT_EQ(use_folder_settings(), SETTINGS_READ);
  EXPECT_EQ(character_mode(), UTF8_CHARACTERS);
  EXPECT_EQ(calculator_model(), MODEL_V200);
  // Once the file is gone, both settings return to their defaults instead of keeping the V200 and
  // utf-8 read just before.
  remove_file("ti89sync.ini");
  EXPECT_EQ(use_folder_settings(), SETTINGS_READ);
  EXPECT_EQ(character_mode(), CALCULATOR_BYTES);
  EXPECT_EQ(calculator_model(), MODEL_TI89);
  EXPECT_TRUE(boxes().empty());
  write_file("ti89sync.ini", "calculator=ti92plus\ncharset=utf8\n");
  EXPECT_EQ(use_folder_settings(), SETTINGS_WRONG);
  EXPECT_EQ(character_mode(), CALCULATOR_BYTES);
  EXPECT_EQ(calculator_model(), MODEL_TI89);
  // A refused file is reported in one Error! box: the problem from read_settings followed by ".
  // Nothing was converted."
  EXPECT_EQ(boxes(), (std::vector<Box>{{"Error!",
                                        "ti89sync.ini, line 2: charset can be utf-8 or "
                                        "calculator, not 'utf8'. Nothing was converted."}}));
}

}  // namespace
