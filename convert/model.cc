// The calculator models' extensions and signatures; see model.h.
#include "model.h"

#include <string.h>

#include "convert.h"

// One row per model. extensions is indexed by a VariableFileKind, so extensions[PROGRAM_FILE] is
// the model's program extension.
struct ModelFiles {
  const char* setting;
  const char* name;
  const char* signature;
  const char* extensions[variable_file_kind_count];
};

// Rows stand in CalculatorModel order, since every lookup indexes this array with the enum value.
// The TI-92 Plus and Voyage 200 rows share a signature, so only the extension tells their files
// apart.
static const ModelFiles models[model_count] = {
    {"ti89", "TI-89", "**TI89**", {".89t", ".89p", ".89g"}},
    {"ti92plus", "TI-92 Plus", "**TI92P*", {".9xt", ".9xp", ".9xg"}},
    {"v200", "Voyage 200", "**TI92P*", {".v2t", ".v2p", ".v2g"}},
};

// What link software may write for the Voyage 200, met only when reading.
static const char voyage_signature[] = "**V200**";

// Stays MODEL_TI89 until set_calculator_model is called.
static int model_in_use = MODEL_TI89;

void set_calculator_model(int model) { model_in_use = model; }
int calculator_model() { return model_in_use; }

// There is no range check: model and kind must be valid enum values.
const char* extension_of(int model, int kind) { return models[model].extensions[kind]; }
const char* model_extension(int kind) { return extension_of(model_in_use, kind); }

const char* signature_of(int model) { return models[model].signature; }
const char* written_signature() { return signature_of(model_in_use); }

// Compares signature_length bytes, so bytes must hold at least that many. "**V200**" is accepted
// even though no row writes it.
int is_known_signature(const unsigned char* bytes) {
  if (memcmp(bytes, voyage_signature, signature_length) == 0) return 1;
  for (const ModelFiles& model : models) {
    if (memcmp(bytes, model.signature, signature_length) == 0) return 1;
  }
  return 0;
}

const char* model_setting(int model) { return models[model].setting; }
const char* model_name(int model) { return models[model].name; }

// True when |name| ends in |extension|, the ASCII letters in any case.
static int ends_in(const char* name, const char* extension) {
  size_t name_length = strlen(name);
  size_t length = strlen(extension);
  if (name_length < length) return 0;
  const char* ending = name + name_length - length;
  for (size_t at = 0; at < length; ++at) {
    int letter = (unsigned char)ending[at];
    // The table's extensions are lowercase, so only the name is folded: "PROG.89P" matches ".89p".
    if (letter >= 'A' && letter <= 'Z') letter += 'a' - 'A';
    if (letter != extension[at]) return 0;
  }
  return 1;
}

int model_of_file_name(const char* name, int* model, int* kind) {
  for (int each = 0; each < model_count; ++each) {
    for (int of_kind = 0; of_kind < variable_file_kind_count; ++of_kind) {
      if (ends_in(name, models[each].extensions[of_kind])) {
        *model = each;
        *kind = of_kind;
        return 1;
      }
    }
  }
  // On 0, *model and *kind are left as they were.
  return 0;
}
