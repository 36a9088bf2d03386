#include "feed/order_document.h"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "platform/console.h"
#include "platform/text.h"

namespace orbiloge {

std::optional<uint32_t> wholeOrderNumber(const JsonValue& value) {
  if (value.kind != JsonValue::kNumber && value.kind != JsonValue::kString) return std::nullopt;
  // A JSON number has no leading zeros, a string may; neither has a sign.
  const std::string& text = value.text;
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  if (number < 1 || number > INT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(number);
}

namespace {

// The list that holds the orders: "items", or "orders" when there is no
// "items" array, as a site function answers that passes on the eCommerce
// search's own result.
std::string_view orderList(const OrderDocument& document) {
  if (document.sizeOfArray("items") < 0 && document.sizeOfArray("orders") >= 0) return "orders";
  return "items";
}

// The path of `member` of the current order: "items[i]." + member.
std::string orderPath(const OrderDocument& document, std::string_view member) {
  std::string path(orderList(document));
  path.append("[i].");
  path.append(member);
  return path;
}

// The first of `members` of the current order that holds a text.
std::string firstTextOf(const OrderDocument& document,
                        std::initializer_list<std::string_view> members) {
  for (std::string_view member : members) {
    if (std::optional<std::string> text = document.stringOf(orderPath(document, member))) {
      return std::move(*text);
    }
  }
  return {};
}

// Reads the person who collects the tickets into `order`. The pickup details
// are taken whole when they hold anything. An order in the eCommerce shape has
// none: the recipient then, when named, else the person billed, with the
// buyer's e-mail, the only one such an order holds. A contact is taken whole
// rather than member by member, so that one person's name never goes with
// another's phone; only a phone missing from the chosen contact is taken from
// the other.
void readCollector(const OrderDocument& document, OrderRecord& order) {
  order.pickupFirstName =
      document.textOf(orderPath(document, "shippingInfo.pickupDetails.firstName"));
  order.pickupLastName =
      document.textOf(orderPath(document, "shippingInfo.pickupDetails.lastName"));
  order.pickupPhone = document.textOf(orderPath(document, "shippingInfo.pickupDetails.phone"));
  order.pickupEmail = document.textOf(orderPath(document, "shippingInfo.pickupDetails.email"));
  if (!order.pickupFirstName.empty() || !order.pickupLastName.empty() ||
      !order.pickupPhone.empty() || !order.pickupEmail.empty()) {
    return;
  }
  const std::string recipientFirst =
      document.textOf(orderPath(document, "recipientInfo.contactDetails.firstName"));
  const std::string recipientLast =
      document.textOf(orderPath(document, "recipientInfo.contactDetails.lastName"));
  const std::string recipientPhone =
      document.textOf(orderPath(document, "recipientInfo.contactDetails.phone"));
  const std::string billingPhone =
      document.textOf(orderPath(document, "billingInfo.contactDetails.phone"));
  if (!recipientFirst.empty() || !recipientLast.empty()) {
    order.pickupFirstName = recipientFirst;
    order.pickupLastName = recipientLast;
    order.pickupPhone = recipientPhone.empty() ? billingPhone : recipientPhone;
  } else {
    order.pickupFirstName =
        document.textOf(orderPath(document, "billingInfo.contactDetails.firstName"));
    order.pickupLastName =
        document.textOf(orderPath(document, "billingInfo.contactDetails.lastName"));
    order.pickupPhone = billingPhone.empty() ? recipientPhone : billingPhone;
  }
  order.pickupEmail = document.textOf(orderPath(document, "buyerInfo.email"));
}

// Whether the current line item's choices are its "descriptionLines", as an
// eCommerce line item holds them, rather than its "options".
bool choicesInDescriptionLines(const OrderDocument& document) {
  return document.sizeOfArray(orderPath(document, "lineItems[j].options")) < 0 &&
         document.sizeOfArray(orderPath(document, "lineItems[j].descriptionLines")) >= 0;
}

}  // namespace

int32_t orderCount(const OrderDocument& document) {
  return document.sizeOfArray(orderList(document));
}

OrderRecord readOrder(OrderDocument& document, int32_t position) {
  OrderRecord order;
  order.position = position;
  document.setI(position);
  const std::string numberPath = orderPath(document, "number");
  order.number = static_cast<uint32_t>(document.intOf(numberPath));
  JsonValue written = document.valueOf(numberPath);
  order.wholeNumber = wholeOrderNumber(written);
  order.writtenNumber = std::move(written.text);
  if (verboseMode) {
    writeText(format("[INFO]Traitement de la commande Wix %u\n", order.number));
  }

  order.paymentStatus = document.textOf(orderPath(document, "paymentStatus"));
  readCollector(document, order);
  order.dateCreated = firstTextOf(document, {"_dateCreated", "_createdDate", "createdDate"});
  order.totalQuantity = document.intOf(orderPath(document, "totals.quantity"));
  order.total = document.textOf(orderPath(document, "totals.total"));
  order.tax = document.textOf(orderPath(document, "totals.tax"));
  order.subtotal = document.textOf(orderPath(document, "totals.subtotal"));
  order.discount = document.textOf(orderPath(document, "totals.discount"));
  order.shipping = document.textOf(orderPath(document, "totals.shipping"));
  order.lineItemCount = document.sizeOfArray(orderPath(document, "lineItems"));
  if (verboseMode) {
    writeText(format(
        "%u: v_number[%u] v_dateCreated[%s] paymentStatus[%s] quantity[%u] Total[%s] Tax[%s] "
        "Subtotal[%s] Discount[%s] Shipping[%s]\n",
        static_cast<uint32_t>(order.position), order.number, order.dateCreated.c_str(),
        order.paymentStatus.c_str(), static_cast<uint32_t>(order.totalQuantity),
        order.total.c_str(), order.tax.c_str(), order.subtotal.c_str(), order.discount.c_str(),
        order.shipping.c_str()));
  }
  return order;
}

LineItemRecord readLineItem(OrderDocument& document, int32_t position) {
  LineItemRecord item;
  document.setJ(position);
  item.quantity = document.intOf(orderPath(document, "lineItems[j].quantity"));
  // An eCommerce line item's price is an object holding the amount as text.
  const std::string pricePath = orderPath(document, "lineItems[j].price");
  item.price = document.valueOf(pricePath).kind == JsonValue::kObject
                   ? document.textOf(pricePath + ".amount")
                   : document.textOf(pricePath);
  if (verboseMode) {
    writeText(format("price[%s] quantity[%u]\n", item.price.c_str(),
                     static_cast<uint32_t>(item.quantity)));
  }
  item.optionCount = document.sizeOfArray(
      orderPath(document, choicesInDescriptionLines(document) ? "lineItems[j].descriptionLines"
                                                              : "lineItems[j].options"));
  return item;
}

OptionRecord readOption(OrderDocument& document, int32_t position) {
  OptionRecord option;
  document.setK(position);
  if (choicesInDescriptionLines(document)) {
    option.option =
        document.textOf(orderPath(document, "lineItems[j].descriptionLines[k].name.original"));
    option.selection =
        document.textOf(orderPath(document, "lineItems[j].descriptionLines[k].plainText.original"));
  } else {
    option.option = document.textOf(orderPath(document, "lineItems[j].options[k].option"));
    option.selection = document.textOf(orderPath(document, "lineItems[j].options[k].selection"));
  }
  if (verboseMode) {
    writeText(format("option[%s] selection[%s]\n", option.option.c_str(),
                     option.selection.c_str()));
  }
  return option;
}

}  // namespace orbiloge
