#include "feed/order_document.h"

#include <gtest/gtest.h>

#include <optional>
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

TEST(OrderDocumentTest, WholeOrderNumbers) {
  struct Case {
    const char* member;  // as written in the order; nullptr: absent
    std::optional<uint32_t> whole;
    const char* written;
    uint32_t atoi;  // what the messages name the order by
  } cases[] = {
      {"1", 1, "1", 1},
      {"1042", 1042, "1042", 1042},
      {"2147483647", 2147483647u, "2147483647", 2147483647u},
      {R"("1042")", 1042, "1042", 1042},
      {R"("0000000001")", 1, "0000000001", 1},
      {R"("2147483647")", 2147483647u, "2147483647", 2147483647u},
      {nullptr, std::nullopt, "", 0},
      {"null", std::nullopt, "null", 0},
      {"true", std::nullopt, "true", 0},
      {"0", std::nullopt, "0", 0},
      {"-0", std::nullopt, "0", 0},
      {"-5", std::nullopt, "-5", 4294967291u},
      {"1.9", std::nullopt, "1.9", 1},
      {"1.0", std::nullopt, "1.0", 1},
      {"1e3", std::nullopt, "1e3", 1},
      {"1e400", std::nullopt, "1e400", 0},
      {"2147483648", std::nullopt, "2147483648", 2147483648u},
      {"4294967297", std::nullopt, "4294967297", 1},
      {"123456789012345678901234", std::nullopt, "123456789012345678901234", 1821814770u},
      {R"("")", std::nullopt, "", 0},
      {R"("W-1")", std::nullopt, "W-1", 0},
      {R"(" 12")", std::nullopt, " 12", 12},
      {R"("12 ")", std::nullopt, "12 ", 12},
      {R"("+12")", std::nullopt, "+12", 12},
      {R"("0")", std::nullopt, "0", 0},
      {R"("00000000001")", std::nullopt, "00000000001", 1},
      {R"("4294967297")", std::nullopt, "4294967297", 1},
      {R"("12")", 12, "12", 12},
      {R"("１２")", std::nullopt, "１２", 0},
      {R"({"n": 1})", std::nullopt, "", 0},
      {"[1]", std::nullopt, "", 0},
  };
  ScopedFakeEnv scoped(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member ? c.member : "(absent)");
    const std::string body = c.member ? std::string(R"({"items":[{"number":)") + c.member + "}]}"
                                      : std::string(R"({"items":[{}]})");
    OrderDocument document;
    ASSERT_TRUE(document.load(body));
    const OrderRecord order = readOrder(document, 0);
    EXPECT_EQ(order.wholeNumber, c.whole);
    EXPECT_EQ(order.writtenNumber, c.written);
    EXPECT_EQ(order.number, c.atoi);
  }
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
