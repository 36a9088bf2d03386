// STUB: replaced by the real implementation.
#include "platform/box_office_db.h"

namespace orbiloge {

bool isNull(const FieldValue& value) { return std::holds_alternative<std::monostate>(value); }
std::unique_ptr<BoxOfficeDb> openBoxOfficeDb(const std::string&, const DbOpenOptions&) { throw DbError("not built yet"); }

}  // namespace orbiloge
