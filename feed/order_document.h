// The shop's answer for one date window, decoded as the import reads it: the
// orders, their line items and options, with the default of each kind for a
// missing member; and the verbose trace line of each.
//
// Besides the store order shape, the decoder takes the eCommerce order shape
// that a site function may pass on as the platform gives it. Each member of
// that shape is read only where the store order's own member is missing (see
// each field), so that a site owner's rewritten function does not cut the box
// office off, while a store order's members always come first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbiloge {

struct OptionRecord {
  std::string option;
  std::string selection;
};

// The largest quantity one line item may hold; far above any real order.
constexpr int32_t kMaxLineItemQuantity = 100000;

struct LineItemRecord {
  // As written; of a price object, its "amount".
  std::string price;
  // "quantity" read as atoi reads it, for the trace.
  int32_t quantity = 0;
  // "quantity" when it is a whole number of seats: a JSON number without
  // fraction or exponent, or a string of decimal digits, from 1 to
  // kMaxLineItemQuantity. Nothing for anything else (absent, 0, -5, 2.0,
  // 1e400, 2147483648, "3 places"), which read atoi-style would book a
  // wrong, negative or wrapped number of seats.
  std::optional<int32_t> wholeQuantity;
  // "quantity" as written, for the report of one that is not whole.
  std::string writtenQuantity;
  // "options", else "descriptionLines" (their "name.original" and
  // "plainText.original") when "options" is not an array; empty when
  // neither is.
  std::vector<OptionRecord> options;
};

struct OrderRecord {
  int32_t position = 0;  // 0-based position in "items"
  // "number" read as atoi reads it: how the messages name the order.
  uint32_t number = 0;
  // "number" when it is a whole order number, which is then `number` too:
  // a JSON number without fraction or exponent, or a string of 1 to 10
  // decimal digits, from 1 to 2147483647. Nothing for anything else (absent,
  // null, 1.9, 1e400, "W-1", 4294967297, 0), which read atoi-style would name
  // another order, or several orders at once; such an order cannot be
  // imported.
  std::optional<uint32_t> wholeNumber;
  // "number" as written, for the report of one that is not whole.
  std::string writtenNumber;
  std::string paymentStatus;
  // "status" as written when it is a JSON string: "CANCELED" for an order
  // cancelled in the shop, whatever its payment status. Empty when absent, as
  // an order of an older function has it, or of another kind (a number, null,
  // an object), which says nothing of a cancellation: such an order is not
  // cancelled.
  std::string status;
  // "_dateCreated", else "_createdDate", else "createdDate".
  std::string dateCreated;
  // dateCreated begins with a calendar date "YYYY-MM-DD" (a real day of a
  // real month). Without one, the year of every performance label would be
  // read as 0, and every performance taken for past.
  bool readableDateCreated = false;
  // "shippingInfo.pickupDetails" when it holds any of the four; else the
  // eCommerce contact (recipient when named, else billing) and buyer e-mail.
  std::string pickupFirstName;
  std::string pickupLastName;
  std::string pickupPhone;
  std::string pickupEmail;
  int32_t totalQuantity = 0;
  std::string total, tax, subtotal, discount, shipping;
  // "lineItems"; empty when missing.
  std::vector<LineItemRecord> lineItems;
};

// One window's answer as the import reads it: the body read once, its
// orders decoded once.
struct WindowOrders {
  // The body was JSON text (an object or any other value).
  bool json = false;
  // Size of "items", else of "orders" when "items" is not an array; -1 when
  // the body has neither array (or is not a JSON object).
  int32_t count = -1;
  // "totalCount" read as atoi reads it: how many orders the shop says it
  // holds for the window; 0 when it does not say.
  int32_t totalCount = 0;
  // "metadata.hasNext" is true in any letter case: the shop holds a further
  // page.
  bool hasMore = false;
  // The `count` orders in list order, each with its line items and options.
  // Decoding prints nothing: the import prints each record's trace when it
  // reaches it, so that the traces stand among the messages its reading
  // gives rise to.
  std::vector<OrderRecord> orders;
};

// Reads `body` as a JSON document (a single bad value repaired first, see
// JsonDocument) and decodes its orders.
WindowOrders readWindowOrders(std::string_view body);

// The verbose trace lines, integers printed unsigned: for an order, its
// "[INFO]Traitement" line and its totals line; for a line item, its price and
// quantity; for an option, its name and selection.
std::string orderTrace(const OrderRecord& order);
std::string lineItemTrace(const LineItemRecord& item);
std::string optionTrace(const OptionRecord& option);

}  // namespace orbiloge
