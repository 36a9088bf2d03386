/*
 * Gives isNull, which treats only the monostate alternative as null.
 */
#include "platform/box_office_db.h"

namespace orbiloge {

bool isNull(const FieldValue& value) { return std::holds_alternative<std::monostate>(value); }

}  // namespace orbiloge
