#include "feed/order_document.h"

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

int32_t orderCount(const OrderDocument& document) { return document.sizeOfArray("items"); }

OrderRecord readOrder(OrderDocument& document, int32_t position) {
  OrderRecord order;
  order.position = position;
  document.setI(position);
  order.number = static_cast<uint32_t>(document.intOf("items[i].number"));
  JsonValue written = document.valueOf("items[i].number");
  order.wholeNumber = wholeOrderNumber(written);
  order.writtenNumber = std::move(written.text);
  if (verboseMode) {
    writeText(format("[INFO]Traitement de la commande Wix %u\n", order.number));
  }

  order.paymentStatus = document.textOf("items[i].paymentStatus");
  order.pickupFirstName = document.textOf("items[i].shippingInfo.pickupDetails.firstName");
  order.pickupLastName = document.textOf("items[i].shippingInfo.pickupDetails.lastName");
  order.pickupPhone = document.textOf("items[i].shippingInfo.pickupDetails.phone");
  order.pickupEmail = document.textOf("items[i].shippingInfo.pickupDetails.email");
  order.dateCreated = document.textOf("items[i]._dateCreated");
  order.totalQuantity = document.intOf("items[i].totals.quantity");
  order.total = document.textOf("items[i].totals.total");
  order.tax = document.textOf("items[i].totals.tax");
  order.subtotal = document.textOf("items[i].totals.subtotal");
  order.discount = document.textOf("items[i].totals.discount");
  order.shipping = document.textOf("items[i].totals.shipping");
  order.lineItemCount = document.sizeOfArray("items[i].lineItems");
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
  item.quantity = document.intOf("items[i].lineItems[j].quantity");
  item.price = document.textOf("items[i].lineItems[j].price");
  if (verboseMode) {
    writeText(format("price[%s] quantity[%u]\n", item.price.c_str(),
                     static_cast<uint32_t>(item.quantity)));
  }
  item.optionCount = document.sizeOfArray("items[i].lineItems[j].options");
  return item;
}

OptionRecord readOption(OrderDocument& document, int32_t position) {
  OptionRecord option;
  document.setK(position);
  option.option = document.textOf("items[i].lineItems[j].options[k].option");
  option.selection = document.textOf("items[i].lineItems[j].options[k].selection");
  if (verboseMode) {
    writeText(format("option[%s] selection[%s]\n", option.option.c_str(),
                     option.selection.c_str()));
  }
  return option;
}

}  // namespace orbiloge
