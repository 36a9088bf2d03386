// What the red lines say of a failure described by the database engine,
// libcurl or the system: those texts are in English, and staff read French.
#pragma once

#include <string>
#include <string_view>

namespace orbiloge {

// `original` (an engine's, libcurl's or the system's description of a
// failure) preceded by the French reason of its case and kept after it in
// parentheses: "fichier introuvable (No such file or directory)". The common
// cases are recognised from their usual English wording, whatever the
// letter case and wherever it stands in the text; any other text, an empty
// one, and one already given its French reason come back as they stand, so
// that a line never says a reason twice.
std::string frenchReason(std::string_view original);

}  // namespace orbiloge
