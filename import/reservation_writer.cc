// STUB: replaced by the real implementation.
#include "import/reservation_writer.h"

namespace orbiloge {

std::string externalCreationKey(uint32_t, uint32_t, std::string_view) { return {}; }
StoredKey readStoredKey(std::string_view) { return {}; }
bool ReservationWriter::isPresent(uint32_t, uint32_t) { return false; }
void ReservationWriter::append(uint32_t, uint32_t, const OrderRecord&, int32_t, const GroupPricing&) {}

}  // namespace orbiloge
