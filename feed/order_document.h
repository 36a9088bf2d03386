// The shop's answer for one date window, read as the import reads it: the
// orders, their line items and options, with the default of each kind for a
// missing member, and the verbose trace lines.
//
// Besides the store order shape, the reader takes the eCommerce order shape
// that a site function may pass on as the platform gives it. Each member of
// that shape is read only where the store order's own member is missing (see
// each field), so that a site owner's rewritten function does not cut the box
// office off, while a store order's members always come first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json_document.h"

namespace orbiloge {

using OrderDocument = JsonDocument;

struct OrderRecord {
  int32_t position = 0;  // 0-based position in "items"
  // "number" read as atoi reads it: how the messages name the order.
  uint32_t number = 0;
  // "number" when it is a whole order number (wholeOrderNumber), which is
  // then `number` too; nothing otherwise, and the order cannot be imported.
  std::optional<uint32_t> wholeNumber;
  // "number" as written, for the report of one that is not whole.
  std::string writtenNumber;
  std::string paymentStatus;
  // "_dateCreated", else "_createdDate", else "createdDate".
  std::string dateCreated;
  // "shippingInfo.pickupDetails" when it holds any of the four; else the
  // eCommerce contact (recipient when named, else billing) and buyer e-mail.
  std::string pickupFirstName;
  std::string pickupLastName;
  std::string pickupPhone;
  std::string pickupEmail;
  int32_t totalQuantity = 0;
  std::string total, tax, subtotal, discount, shipping;
  int32_t lineItemCount = -1;  // -1 when "lineItems" is missing
};

struct LineItemRecord {
  // As written; of a price object, its "amount".
  std::string price;
  int32_t quantity = 0;
  // Size of "options", else of "descriptionLines"; -1 when neither is an
  // array.
  int32_t optionCount = -1;
};

struct OptionRecord {
  std::string option;
  std::string selection;
};

// The order number `value` holds: a JSON number without fraction or exponent,
// or a string of 1 to 10 decimal digits, from 1 to 2147483647. Nothing for
// anything else (absent, null, 1.9, 1e400, "W-1", 4294967297, 0), which
// read atoi-style would name another order, or several orders at once.
std::optional<uint32_t> wholeOrderNumber(const JsonValue& value);

// Size of "items", else of "orders" when "items" is not an array; -1 when
// the document has neither array.
int32_t orderCount(const OrderDocument& document);

// Sets index i to `position` and reads order `position`; prints traces A and B
// in verbose mode.
OrderRecord readOrder(OrderDocument& document, int32_t position);
// Sets index j and reads line item `position` of the current order; prints
// trace C in verbose mode.
LineItemRecord readLineItem(OrderDocument& document, int32_t position);
// Sets index k and reads option `position` of the current line item: its
// "option" and "selection", or of a description line its "name.original" and
// "plainText.original"; prints trace D in verbose mode.
OptionRecord readOption(OrderDocument& document, int32_t position);

}  // namespace orbiloge
