#include "feed/order_document.h"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "platform/json_document.h"
#include "platform/text.h"

namespace orbiloge {

namespace {

using OrderDocument = JsonDocument;

// The value of `value` when it is a JSON number or a string written with
// decimal digits alone (a JSON number has no leading zeros, a string may;
// neither has a sign, a fraction or an exponent), and at most `max`.
std::optional<uint64_t> digitsValue(const JsonValue& value, uint64_t max) {
  if (value.kind != JsonValue::kNumber && value.kind != JsonValue::kString) return std::nullopt;
  const std::string& text = value.text;
  if (text.empty()) return std::nullopt;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<uint64_t>(c - '0');
    if (number > max) return std::nullopt;
  }
  return number;
}

// The whole order number `value` holds (OrderRecord::wholeNumber).
std::optional<uint32_t> wholeOrderNumber(const JsonValue& value) {
  if (value.text.size() > 10) return std::nullopt;
  const std::optional<uint64_t> number = digitsValue(value, INT32_MAX);
  if (!number || *number < 1) return std::nullopt;
  return static_cast<uint32_t>(*number);
}

// The whole quantity `value` holds (LineItemRecord::wholeQuantity).
std::optional<int32_t> wholeQuantity(const JsonValue& value) {
  const std::optional<uint64_t> quantity = digitsValue(value, kMaxLineItemQuantity);
  if (!quantity || *quantity < 1) return std::nullopt;
  return static_cast<int32_t>(*quantity);
}

// Whether `stamp` begins with "YYYY-MM-DD" naming a day of the calendar.
bool beginsWithCalendarDate(std::string_view stamp) {
  if (stamp.size() < 10 || stamp[4] != '-' || stamp[7] != '-') return false;
  int fields[3] = {0, 0, 0};
  const size_t begins[3] = {0, 5, 8};
  const size_t lengths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (size_t n = begins[f]; n < begins[f] + lengths[f]; ++n) {
      if (stamp[n] < '0' || stamp[n] > '9') return false;
      fields[f] = fields[f] * 10 + (stamp[n] - '0');
    }
  }
  const int year = fields[0], month = fields[1], day = fields[2];
  if (month < 1 || month > 12) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day >= 1 && day <= days;
}

// The list that holds the orders: "items", or "orders" when there is no
// "items" array, as a site function answers that passes on the eCommerce
// search's own result.
std::string_view orderList(const OrderDocument& document) {
  if (document.sizeOfArray("items") < 0 && document.sizeOfArray("orders") >= 0) return "orders";
  return "items";
}

// The members of one order, or of one of its line items, read by their path
// under it: `base` is the path of the record and its ".".
struct RecordReader {
  const OrderDocument& document;
  std::string base;

  std::string path(std::string_view member) const {
    std::string path = base;
    path.append(member);
    return path;
  }
  std::string text(std::string_view member) const { return document.textOf(path(member)); }
  int32_t number(std::string_view member) const { return document.intOf(path(member)); }
  int32_t size(std::string_view member) const { return document.sizeOfArray(path(member)); }
  // The reader of element `index` of the array `member`.
  RecordReader element(std::string_view member, int32_t index) const {
    return RecordReader{document, format("%s[%d].", path(member).c_str(), index)};
  }
};

// The first of `members` that holds a text.
std::string firstTextOf(const RecordReader& order,
                        std::initializer_list<std::string_view> members) {
  for (std::string_view member : members) {
    if (std::optional<std::string> text = order.document.stringOf(order.path(member))) {
      return std::move(*text);
    }
  }
  return {};
}

// Reads the person who collects the tickets into `record`. The pickup details
// are taken whole when they hold anything. An order in the eCommerce shape has
// none: the recipient then, when named, else the person billed, with the
// buyer's e-mail, the only one such an order holds. A contact is taken whole
// rather than member by member, so that one person's name never goes with
// another's phone; only a phone missing from the chosen contact is taken from
// the other.
void readCollector(const RecordReader& order, OrderRecord& record) {
  record.pickupFirstName = order.text("shippingInfo.pickupDetails.firstName");
  record.pickupLastName = order.text("shippingInfo.pickupDetails.lastName");
  record.pickupPhone = order.text("shippingInfo.pickupDetails.phone");
  record.pickupEmail = order.text("shippingInfo.pickupDetails.email");
  if (!record.pickupFirstName.empty() || !record.pickupLastName.empty() ||
      !record.pickupPhone.empty() || !record.pickupEmail.empty()) {
    return;
  }
  const std::string recipientFirst = order.text("recipientInfo.contactDetails.firstName");
  const std::string recipientLast = order.text("recipientInfo.contactDetails.lastName");
  const std::string recipientPhone = order.text("recipientInfo.contactDetails.phone");
  const std::string billingPhone = order.text("billingInfo.contactDetails.phone");
  if (!recipientFirst.empty() || !recipientLast.empty()) {
    record.pickupFirstName = recipientFirst;
    record.pickupLastName = recipientLast;
    record.pickupPhone = recipientPhone.empty() ? billingPhone : recipientPhone;
  } else {
    record.pickupFirstName = order.text("billingInfo.contactDetails.firstName");
    record.pickupLastName = order.text("billingInfo.contactDetails.lastName");
    record.pickupPhone = billingPhone.empty() ? recipientPhone : billingPhone;
  }
  record.pickupEmail = order.text("buyerInfo.email");
}

// The choices of a line item: its "options", or its "descriptionLines" as an
// eCommerce line item holds them when it has no "options" array.
std::vector<OptionRecord> readOptions(const RecordReader& item) {
  const bool descriptionLines = item.size("options") < 0 && item.size("descriptionLines") >= 0;
  const int32_t count = item.size(descriptionLines ? "descriptionLines" : "options");
  std::vector<OptionRecord> options;
  for (int32_t k = 0; k < count; ++k) {
    OptionRecord& option = options.emplace_back();
    if (descriptionLines) {
      const RecordReader line = item.element("descriptionLines", k);
      option.option = line.text("name.original");
      option.selection = line.text("plainText.original");
    } else {
      const RecordReader choice = item.element("options", k);
      option.option = choice.text("option");
      option.selection = choice.text("selection");
    }
  }
  return options;
}

LineItemRecord readLineItem(const RecordReader& item) {
  LineItemRecord record;
  record.quantity = item.number("quantity");
  JsonValue quantity = item.document.valueOf(item.path("quantity"));
  record.wholeQuantity = wholeQuantity(quantity);
  record.writtenQuantity = std::move(quantity.text);
  // An eCommerce line item's price is an object holding the amount as text.
  record.price = item.document.valueOf(item.path("price")).kind == JsonValue::kObject
                     ? item.text("price.amount")
                     : item.text("price");
  record.options = readOptions(item);
  return record;
}

// Order `position` (0 <= position < the list's size) with its line items
// and options.
OrderRecord decodeOrder(const OrderDocument& document, int32_t position) {
  const RecordReader order{document,
                           format("%s[%d].", std::string(orderList(document)).c_str(), position)};
  OrderRecord record;
  record.position = position;
  record.number = static_cast<uint32_t>(order.number("number"));
  JsonValue written = document.valueOf(order.path("number"));
  record.wholeNumber = wholeOrderNumber(written);
  record.writtenNumber = std::move(written.text);
  record.paymentStatus = order.text("paymentStatus");
  JsonValue status = document.valueOf(order.path("status"));
  if (status.kind == JsonValue::kString) record.status = std::move(status.text);
  readCollector(order, record);
  record.dateCreated = firstTextOf(order, {"_dateCreated", "_createdDate", "createdDate"});
  record.readableDateCreated = beginsWithCalendarDate(record.dateCreated);
  record.totalQuantity = order.number("totals.quantity");
  record.total = order.text("totals.total");
  record.tax = order.text("totals.tax");
  record.subtotal = order.text("totals.subtotal");
  record.discount = order.text("totals.discount");
  record.shipping = order.text("totals.shipping");
  const int32_t lineItems = order.size("lineItems");
  for (int32_t j = 0; j < lineItems; ++j) {
    record.lineItems.push_back(readLineItem(order.element("lineItems", j)));
  }
  return record;
}

}  // namespace

WindowOrders readWindowOrders(std::string_view body) {
  OrderDocument document;
  document.load(body);
  WindowOrders answer;
  answer.json = document.isJson();
  answer.count = document.sizeOfArray(orderList(document));
  answer.totalCount = document.intOf("totalCount");
  answer.hasMore = document.boolOf("metadata.hasNext");
  if (answer.count > 0) answer.orders.reserve(static_cast<size_t>(answer.count));
  for (int32_t i = 0; i < answer.count; ++i) answer.orders.push_back(decodeOrder(document, i));
  return answer;
}

std::string orderTrace(const OrderRecord& order) {
  return format("[INFO]Traitement de la commande Wix %u\n", order.number) +
         format(
             "%u: v_number[%u] v_dateCreated[%s] paymentStatus[%s] quantity[%u] Total[%s] "
             "Tax[%s] Subtotal[%s] Discount[%s] Shipping[%s]\n",
             static_cast<uint32_t>(order.position), order.number, order.dateCreated.c_str(),
             order.paymentStatus.c_str(), static_cast<uint32_t>(order.totalQuantity),
             order.total.c_str(), order.tax.c_str(), order.subtotal.c_str(), order.discount.c_str(),
             order.shipping.c_str());
}

std::string lineItemTrace(const LineItemRecord& item) {
  return format("price[%s] quantity[%u]\n", item.price.c_str(),
                static_cast<uint32_t>(item.quantity));
}

std::string optionTrace(const OptionRecord& option) {
  return format("option[%s] selection[%s]\n", option.option.c_str(), option.selection.c_str());
}

}  // namespace orbiloge
