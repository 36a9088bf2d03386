// The shop's answer for a plan, shaped as a real answer: every field the shop
// sends, in its order, so that parsing costs what it costs in production.

#include <nlohmann/json.hpp>

#include "bench/bench_data.h"

namespace orbiloge::bench {
namespace {

using Json = nlohmann::ordered_json;

// Builds one entry of lineItems; the 0-based position n is written as a 1-based index. Price comes
// from the package table, and the total is quantity times price, so 3 seats at 45 give 135. Only
// the prices, quantity, show label and package name vary; every other field is fixed text.
Json lineItemJson(const Plan& plan, const Item& item, size_t n) {
  const Package& package = kPackages[item.package];
  return {
      {"index", n + 1},
      {"quantity", item.quantity},
      {"price", package.price},
      {"totalPrice", item.quantity * package.price},
      {"discount", 0},
      {"tax", 0},
      {"taxIncludedInPrice", true},
      {"name", "Dîner-spectacle « Les Années Folles »"},
      {"translatedName", "Dîner-spectacle « Les Années Folles »"},
      {"productId", "9a7e3b15-c402-6f8d-21e4-7b0c95d3a6f8"},
      {"variantId", "00000000-0000-0012-0005-a4c8e2f1b3d7"},
      {"sku", "DS-2024-1012-RS"},
      {"weight", 0},
      {"lineItemType", "PHYSICAL"},
      {"priceData",
       {{"price", package.price},
        {"totalPrice", item.quantity * package.price},
        {"taxIncludedInPrice", true}}},
      {"mediaItem",
       {{"id", "a1b2c3_d4e5f6~mv2.jpg"},
        {"src", "wix:image://v1/a1b2c3_d4e5f6~mv2.jpg/affiche.jpg#originWidth=1200"},
        {"type", "IMAGE"}}},
      {"options", Json::array({{{"option", "Séance"}, {"selection", plan.shows[item.show].label}},
                               {{"option", "Formule"}, {"selection", package.name}}})},
      {"customTextFields", Json::array({{{"title", "Allergies"}, {"value", ""}}})},
  };
}

// The same fixed address serves both as the billing address and as the pickup address.
Json pickupAddress() {
  return {{"formatted", "Théâtre du Quai (guichet)\n4 rue des Lilas\n69002 Lyon"},
          {"city", "Lyon"},
          {"country", "FRA"},
          {"addressLine", "4 rue des Lilas"},
          {"postalCode", "69002"},
          {"subdivision", "FR-69"}};
}

// Only the buyer's name, phone and e-mail vary with the order; the id is the same for every order.
Json buyerInfo(const Order& order) {
  return {{"id", "6c0e2f4a-93b1-4d7e-8f25-0a9b7c3d1e64"},
          {"identityType", "CONTACT"},
          {"firstName", order.firstName},
          {"lastName", order.lastName},
          {"phone", order.phone},
          {"email", order.email}};
}

// The paid date is the plan's single creation stamp, which also fills every other stamp in the
// document.
Json billingInfo(const Plan& plan, const Order& order) {
  return {
      {"address", pickupAddress()}, {"firstName", order.firstName},
      {"lastName", order.lastName}, {"email", order.email},
      {"phone", order.phone},       {"paidDate", plan.createdStamp},
      {"paymentMethod", "VISA"},    {"paymentGatewayTransactionId", "pi_3Q5mTgKx81ZbR0aP1c7Vd2Eh"}};
}

// shipmentDetails is null and pickupDetails repeats the buyer's contact, as a pickup order carries
// them.
Json shippingInfo(const Order& order) {
  return {{"deliveryOption", "Retrait au guichet du théâtre"},
          {"shippingRegion", "France"},
          {"shipmentDetails", nullptr},
          {"pickupDetails",
           {{"firstName", order.firstName},
            {"lastName", order.lastName},
            {"email", order.email},
            {"phone", order.phone},
            {"pickupInstructions", "Présentez votre numéro de commande au guichet."},
            {"pickupAddress", pickupAddress()}}}};
}

Json orderJson(const Plan& plan, const Order& order) {
  Json lineItems = Json::array();
  // Sums the quantities and the priced totals of the items. For example, 2 seats at 30 and 1 at 50
  // give quantity 3 and total 110; subtotal and total are equal because shipping, tax and discount
  // are zero.
  int quantity = 0, total = 0;
  for (size_t n = 0; n < order.items.size(); ++n) {
    const Item& item = order.items[n];
    quantity += item.quantity;
    total += item.quantity * kPackages[item.package].price;
    lineItems.push_back(lineItemJson(plan, item, n));
  }
  // The id's last part is 100000000000 plus the order number, so each order number gives a
  // distinct id of fixed length.
  return {
      {"_id", "3f2a9c1e-5b7d-4e8a-9c61-" + std::to_string(100000000000ull + order.number)},
      {"_updatedDate", plan.createdStamp},
      {"_dateCreated", plan.createdStamp},
      {"number", order.number},
      {"buyerLanguage", "fr"},
      {"cartId", "b81d6f2c-0e3a-4c55-a7d9-61f0c4e2b9a8"},
      {"currency", "EUR"},
      {"weightUnit", "KG"},
      {"archived", false},
      {"fulfillmentStatus", "NOT_FULFILLED"},
      {"paymentStatus", "PAID"},
      {"channelInfo", {{"type", "WEB"}}},
      {"enteredBy", {{"id", "6c0e2f4a-93b1-4d7e-8f25-0a9b7c3d1e64"}, {"identityType", "CONTACT"}}},
      {"buyerInfo", buyerInfo(order)},
      {"billingInfo", billingInfo(plan, order)},
      {"shippingInfo", shippingInfo(order)},
      {"totals",
       {{"subtotal", total},
        {"shipping", 0},
        {"tax", 0},
        {"discount", 0},
        {"total", total},
        {"weight", 0},
        {"quantity", quantity}}},
      {"lineItems", lineItems},
      {"refunds", Json::array()},
      {"activities", Json::array({{{"type", "ORDER_PLACED"}, {"timestamp", plan.createdStamp}},
                                  {{"type", "ORDER_PAID"}, {"timestamp", plan.createdStamp}}})},
      {"fulfillments", Json::array()},
  };
}

}  // namespace

// Wraps every order of the plan, in the plan's order, in a single page: length, pageSize,
// totalCount and limitNumber all equal the order count, and totalPages is 1.
std::string makeDocument(const Plan& plan) {
  Json items = Json::array();
  for (const Order& order : plan.orders) items.push_back(orderJson(plan, order));
  const size_t count = plan.orders.size();
  Json document = {
      {"items", items},
      {"currentPage", 0},
      {"length", count},
      {"pageSize", count},
      {"totalCount", count},
      {"totalPages", 1},
      {"partialIncludes", false},
      {"query",
       {{"collectionName", "Stores/Orders"},
        {"limitNumber", count},
        {"skipNumber", 0},
        {"orderBy", Json::array({{{"_dateCreated", "desc"}}})},
        {"invalidArguments", Json::array()},
        {"included", Json::array()}}},
  };
  // dump() with no indent writes compact JSON, with no whitespace between tokens.
  return document.dump();
}

}  // namespace orbiloge::bench
