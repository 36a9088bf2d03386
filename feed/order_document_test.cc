#include "feed/order_document.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

constexpr char kTwoOrders[] = R"({
  "totalCount": 5, "totalPages": 3,
  "items": [
    {"number": 5, "paymentStatus": "PENDING"},
    {
      "number": 1042,
      "paymentStatus": "PAID",
      "_dateCreated": "2024-11-20T10:00:00.000Z",
      "shippingInfo": {"pickupDetails": {"firstName": "Camille", "lastName": "Moreau",
                                         "phone": "+33612345678",
                                         "email": "camille.moreau@example.fr"}},
      "billingInfo": {"firstName": "Autre", "phone": "0"},
      "totals": {"quantity": 3, "total": "75.00", "tax": 3.90, "subtotal": 75,
                 "discount": "0.00", "shipping": "0"},
      "lineItems": [
        {"quantity": 2, "price": 25.50,
         "options": [{"option": "Séance", "selection": "Le 12 Octobre à 20H30"},
                     {"option": "Formule"}]},
        {"price": "24.00"}
      ]
    }
  ]
})";

TEST(OrderDocumentTest, ReadsTheFieldsOfAnOrder) {
  ScopedFakeEnv scoped(false);
  OrderDocument document;
  ASSERT_TRUE(document.load(kTwoOrders));
  // Only the orders present are read, whatever the paging members say.
  EXPECT_EQ(orderCount(document), 2);

  const OrderRecord order = readOrder(document, 1);
  EXPECT_EQ(order.position, 1);
  EXPECT_EQ(order.number, 1042u);
  EXPECT_EQ(order.paymentStatus, "PAID");
  EXPECT_EQ(order.dateCreated, "2024-11-20T10:00:00.000Z");
  EXPECT_EQ(order.pickupFirstName, "Camille");
  EXPECT_EQ(order.pickupLastName, "Moreau");
  EXPECT_EQ(order.pickupPhone, "+33612345678");
  EXPECT_EQ(order.pickupEmail, "camille.moreau@example.fr");
  EXPECT_EQ(order.totalQuantity, 3);
  EXPECT_EQ(order.total, "75.00");
  EXPECT_EQ(order.tax, "3.90");
  EXPECT_EQ(order.subtotal, "75");
  EXPECT_EQ(order.discount, "0.00");
  EXPECT_EQ(order.shipping, "0");
  EXPECT_EQ(order.lineItemCount, 2);

  const LineItemRecord first = readLineItem(document, 0);
  EXPECT_EQ(first.quantity, 2);
  EXPECT_EQ(first.price, "25.50");
  EXPECT_EQ(first.optionCount, 2);
  const OptionRecord seance = readOption(document, 0);
  EXPECT_EQ(seance.option, "Séance");
  EXPECT_EQ(seance.selection, "Le 12 Octobre à 20H30");
  const OptionRecord formule = readOption(document, 1);
  EXPECT_EQ(formule.option, "Formule");
  EXPECT_EQ(formule.selection, "");

  const LineItemRecord second = readLineItem(document, 1);
  EXPECT_EQ(second.quantity, 0);
  EXPECT_EQ(second.price, "24.00");
  EXPECT_EQ(second.optionCount, -1);

  // Nothing is printed outside verbose mode.
  EXPECT_EQ(scoped.fake.out, "");
}

TEST(OrderDocumentTest, MissingMembersGiveTheDefaultOfTheirKind) {
  ScopedFakeEnv scoped(true);
  OrderDocument document;
  ASSERT_TRUE(document.load(R"({"items":[{"lineItems":[{}]}]})"));
  ASSERT_EQ(orderCount(document), 1);
  const OrderRecord order = readOrder(document, 0);
  EXPECT_EQ(order.number, 0u);
  EXPECT_EQ(order.paymentStatus, "");
  EXPECT_EQ(order.dateCreated, "");
  EXPECT_EQ(order.pickupEmail, "");
  EXPECT_EQ(order.totalQuantity, 0);
  EXPECT_EQ(order.lineItemCount, 1);
  const LineItemRecord item = readLineItem(document, 0);
  EXPECT_EQ(item.optionCount, -1);
  EXPECT_EQ(scoped.fake.out,
            "[INFO]Traitement de la commande Wix 0\n"
            "0: v_number[0] v_dateCreated[] paymentStatus[] quantity[0] Total[] Tax[] "
            "Subtotal[] Discount[] Shipping[]\n"
            "price[] quantity[0]\n");
}

TEST(OrderDocumentTest, DocumentWithoutItemsHasNoOrder) {
  ScopedFakeEnv scoped(true);
  for (const char* body : {R"({"totalCount":0})", R"({"items":{"number":1}})", "not json"}) {
    OrderDocument document;
    document.load(body);
    EXPECT_EQ(orderCount(document), -1) << body;
  }
  OrderDocument empty;
  ASSERT_TRUE(empty.load(R"({"items":[]})"));
  EXPECT_EQ(orderCount(empty), 0);
  EXPECT_EQ(scoped.fake.out, "");
}

TEST(OrderDocumentTest, VerboseTracesPrintIntegersUnsigned) {
  ScopedFakeEnv scoped(true);
  OrderDocument document;
  ASSERT_TRUE(document.load(R"({"items":[{},{},{"number":-2,"totals":{"quantity":-1},)"
                            R"("lineItems":[{"quantity":-3,"price":12.5,)"
                            R"("options":[{"option":"Formule","selection":"Tarif Réduit"}]}]}]})"));
  const OrderRecord order = readOrder(document, 2);
  EXPECT_EQ(order.number, 4294967294u);
  const LineItemRecord item = readLineItem(document, 0);
  readOption(document, 0);
  EXPECT_EQ(item.quantity, -3);
  EXPECT_EQ(scoped.fake.out,
            "[INFO]Traitement de la commande Wix 4294967294\n"
            "2: v_number[4294967294] v_dateCreated[] paymentStatus[] quantity[4294967295] "
            "Total[] Tax[] Subtotal[] Discount[] Shipping[]\n"
            "price[12.5] quantity[4294967293]\n"
            "option[Formule] selection[Tarif Réduit]\n");
}

}  // namespace
}  // namespace orbiloge
