// The calculator models whose files a working folder holds: the TI-89 (and
// the TI-89 Titanium), the TI-92 Plus and the Voyage 200. Their variable
// files share one layout and differ in their extensions and signature; this
// part owns those, and the model in which the conversions run.
#ifndef CONVERT_MODEL_H
#define CONVERT_MODEL_H

enum CalculatorModel {
  MODEL_TI89 = 0,  // .89t, .89p, .89g; the default
  MODEL_TI92PLUS,  // .9xt, .9xp, .9xg
  MODEL_V200,      // .v2t, .v2p, .v2g
  model_count,
};

// The kinds of variable file, each with an extension of its own.
enum VariableFileKind {
  TEXT_VARIABLE_FILE = 0,  // a text variable
  PROGRAM_FILE,            // a program
  GROUP_FILE,              // several variables, or a backup of the calculator
  variable_file_kind_count,
};

// The model of every conversion from now on; a program sets it once, from
// the settings of its working folder, before it converts anything.
void set_calculator_model(int model);
int calculator_model();

// The extension, dot included, of the files of |kind| of |model| (".9xt").
const char* extension_of(int model, int kind);
// ... of the model in use.
const char* model_extension(int kind);

// The signature (8 bytes, no terminator) that the variable files written
// for |model| carry: "**TI89**", or "**TI92P*" for the TI-92 Plus and the
// Voyage 200 alike, as the link software writes them.
const char* signature_of(int model);
// ... of the model in use.
const char* written_signature();

// Returns 1 when the 8 bytes at |bytes| are a signature that a variable file
// may carry: either above, or "**V200**".
int is_known_signature(const unsigned char* bytes);

// The model's value in ti89sync.ini ("ti92plus") and its name for people
// ("TI-92 Plus").
const char* model_setting(int model);
const char* model_name(int model);

// Finds the model and the kind whose extension |name| ends in, whatever the
// case of its letters. Returns 1 with |*model| and |*kind| set, or 0.
int model_of_file_name(const char* name, int* model, int* kind);

#endif  // CONVERT_MODEL_H
