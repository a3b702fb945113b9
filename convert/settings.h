// The settings of a working folder: the file ti89sync.ini there, which all
// four programs read before they convert anything, so that a tree is always
// converted one way whichever program runs.
#ifndef CONVERT_SETTINGS_H
#define CONVERT_SETTINGS_H

extern const char settings_file_name[];  // "ti89sync.ini"

struct Settings {
  int character_mode;    // a CharacterMode
  int calculator_model;  // a CalculatorModel
};

enum SettingsResult {
  SETTINGS_READ = 0,  // |settings| holds the file's settings, or the defaults without a file
  SETTINGS_WRONG,     // |problem| says what is wrong, naming the line
};

// Reads ti89sync.ini of the current directory into |settings|. Its lines:
// "charset = utf-8" or "charset = calculator" (the default); "calculator =
// ti89" (the default), "ti92plus" or "v200"; each at most once, in any case,
// spaces and tabs around either side allowed; empty lines; "#" and what
// follows it is a comment. Anything else is refused. Returns a
// SettingsResult; on SETTINGS_WRONG, |problem| (|size| bytes) holds one
// sentence without a final full stop, and |settings| the defaults.
int read_settings(Settings* settings, char* problem, int size);

// Sets the character mode and the calculator model of the conversions from
// |settings|.
void apply_settings(const Settings& settings);

// Reads the settings as read_settings does and applies them. Returns
// SETTINGS_READ, or SETTINGS_WRONG after a box that says what is wrong and
// that nothing was converted.
int use_folder_settings();

#endif  // CONVERT_SETTINGS_H
