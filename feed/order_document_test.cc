/*
 * Checks that readWindowOrders decodes an answer body into WindowOrders, and that the three trace
 * functions print what was read. Each test writes a JSON body, either as a literal or by splicing
 * members into a one-order list with documentOf, decodes it and compares the record fields.
 * Table-driven tests loop over a Case array and use SCOPED_TRACE to name the failing case.
 * firstOrderOf reads order 0 with at(), so a body that decodes no order throws there instead of
 * reading past the end.
 */
#include "feed/order_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/test_fakes.h"

namespace orbiloge {
namespace {

// The first order is almost empty and the second is full. Its totals mix JSON strings and numbers:
// the number 3.90 comes back as "3.90" and 75 as "75", so each total keeps its text as written.
// The flat billingInfo is store shape, so it must not displace the pickup details. totalCount 5
// and totalPages 3 against two items show that count comes from the list itself.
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

// The one order of {"items":[<members>]}, or of `list` when given.
WindowOrders documentOf(const std::string& members, const std::string& list = "items") {
  // The body is built by plain concatenation, so `members` must be a valid comma-separated member
  // list without braces. For example, "\"number\":7" with list "orders" gives
  // {"orders":[{"number":7}]}. A case whose members break the JSON yields count -1 and an empty
  // vector, and the EXPECT flags it before firstOrderOf throws.
  WindowOrders answer = readWindowOrders("{\"" + list + "\":[{" + members + "}]}");
  EXPECT_EQ(answer.count, 1) << members;
  return answer;
}

// Order 0 of `answer`.
OrderRecord firstOrderOf(const WindowOrders& answer) { return answer.orders.at(0); }

TEST(OrderDocumentTest, ReadsTheFieldsOfAnOrder) {
  // The fake environment collects what the code under test prints. fake.out is checked at the end
  // to show that decoding printed nothing.
  ScopedFakeEnv scoped;
  const WindowOrders document = readWindowOrders(kTwoOrders);
  // Only the orders present are read, whatever the paging members say.
  EXPECT_EQ(document.count, 2);

  const OrderRecord order = document.orders.at(1);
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
  ASSERT_EQ(order.lineItems.size(), 2u);

  const LineItemRecord& first = order.lineItems[0];
  EXPECT_EQ(first.quantity, 2);
  EXPECT_EQ(first.price, "25.50");
  ASSERT_EQ(first.options.size(), 2u);
  const OptionRecord& seance = first.options[0];
  EXPECT_EQ(seance.option, "Séance");
  EXPECT_EQ(seance.selection, "Le 12 Octobre à 20H30");
  const OptionRecord& formule = first.options[1];
  EXPECT_EQ(formule.option, "Formule");
  // An option without "selection" still becomes a record, with an empty selection.
  EXPECT_EQ(formule.selection, "");

  const LineItemRecord& second = order.lineItems[1];
  // A line item without "quantity" keeps the default 0.
  EXPECT_EQ(second.quantity, 0);
  EXPECT_EQ(second.price, "24.00");
  EXPECT_TRUE(second.options.empty());

  // Reading prints nothing; the orders stand in list order.
  EXPECT_EQ(document.orders.at(0).paymentStatus, "PENDING");
  EXPECT_EQ(document.orders.at(1).lineItems[1].price, "24.00");
  EXPECT_EQ(scoped.fake.out, "");
}

TEST(OrderDocumentTest, MissingMembersGiveTheDefaultOfTheirKind) {
  const WindowOrders document = readWindowOrders(R"({"items":[{"lineItems":[{}]}]})");
  ASSERT_EQ(document.count, 1);
  const OrderRecord order = document.orders.at(0);
  EXPECT_EQ(order.number, 0u);
  EXPECT_EQ(order.paymentStatus, "");
  EXPECT_EQ(order.dateCreated, "");
  EXPECT_EQ(order.pickupEmail, "");
  EXPECT_EQ(order.totalQuantity, 0);
  ASSERT_EQ(order.lineItems.size(), 1u);
  const LineItemRecord& item = order.lineItems[0];
  EXPECT_TRUE(item.options.empty());
  // The trace of an all-default order begins with position "0:" and shows every missing text as
  // empty brackets. Each trace ends with a newline, so the concatenation compares line by line.
  EXPECT_EQ(orderTrace(order) + lineItemTrace(item),
            "[INFO]Traitement de la commande Wix 0\n"
            "0: v_number[0] v_dateCreated[] paymentStatus[] quantity[0] Total[] Tax[] "
            "Subtotal[] Discount[] Shipping[]\n"
            "price[] quantity[0]\n");
  // documentOf("") gives {"items":[{}]}, an order with no members at all.
  EXPECT_TRUE(firstOrderOf(documentOf("")).lineItems.empty());
}

// Each case checks the three readings of one "number" member together: whole, written and
// atoi-style.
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
  // The atoi column wraps into uint32. "-5" gives 4294967296 - 5 = 4294967291, and "4294967297"
  // gives 4294967297 - 4294967296 = 1. "1.9" gives 1 because reading stops at the dot.
  // "0000000001" (10 digits) is whole, but "00000000001" (11 digits) is not, although both read as
  // 1. An object or array is written as "", while null and true keep their text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member ? c.member : "(absent)");
    // The member is spliced as raw JSON text, so string cases carry their own quotes. The absent
    // case gives an order with no members.
    const std::string body = c.member ? std::string(R"({"items":[{"number":)") + c.member + "}]}"
                                      : std::string(R"({"items":[{}]})");
    const WindowOrders document = readWindowOrders(body);
    const OrderRecord order = document.orders.at(0);
    EXPECT_EQ(order.wholeNumber, c.whole);
    EXPECT_EQ(order.writtenNumber, c.written);
    EXPECT_EQ(order.number, c.atoi);
  }
}

// None of these bodies has an "items" or "orders" array: a plain object, "items" as an object, and
// text that is not JSON. Each gives -1, while an empty array gives 0, which tells "no list" apart
// from "no orders".
TEST(OrderDocumentTest, DocumentWithoutItemsHasNoOrder) {
  for (const char* body : {R"({"totalCount":0})", R"({"items":{"number":1}})", "not json"}) {
    EXPECT_EQ(readWindowOrders(body).count, -1) << body;
  }
  EXPECT_EQ(readWindowOrders(R"({"items":[]})").count, 0);
}

// What the import reads of the answer besides its orders.
TEST(OrderDocumentTest, ReadsWhetherTheBodyIsJsonAndWhatItSaysOfFurtherPages) {
  struct Case {
    const char* body;
    bool json;
    int32_t count, totalCount;
    bool hasMore;
  };
  // "[1, 2]" is JSON but not an object, so it has no count. "7x" as totalCount reads atoi-style as
  // 7. The string "TRUE" sets hasMore just as a true would, while false leaves it unset.
  const Case cases[] = {
      {"not json", false, -1, 0, false},
      {"[1, 2]", true, -1, 0, false},
      {R"({"orders":[{}]})", true, 1, 0, false},
      {R"({"items":[{}],"totalCount":5})", true, 1, 5, false},
      {R"({"items":[],"totalCount":"7x","metadata":{"hasNext":"TRUE"}})", true, 0, 7, true},
      {R"({"orders":[{},{}],"metadata":{"hasNext":false}})", true, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const WindowOrders answer = readWindowOrders(c.body);
    EXPECT_EQ(answer.json, c.json);
    EXPECT_EQ(answer.count, c.count);
    // When count is -1, std::max clamps it to 0 before the cast. Without the clamp, -1 cast to
    // size_t would become a huge size.
    EXPECT_EQ(answer.orders.size(), static_cast<size_t>(std::max(c.count, 0)));
    EXPECT_EQ(answer.totalCount, c.totalCount);
    EXPECT_EQ(answer.hasMore, c.hasMore);
  }
}

// An eCommerce order as a site function passes it on: the members the
// store order has are all missing.
constexpr char kEcommerceOrder[] = R"({
  "orders": [{
    "number": "10231",
    "_createdDate": "2024-11-28T18:42:11.512Z",
    "status": "APPROVED",
    "paymentStatus": "PAID",
    "buyerInfo": {"email": "helene.lefevre@exemple.fr"},
    "billingInfo": {"contactDetails": {"firstName": "Payeur", "lastName": "Autre",
                                       "phone": "0000"}},
    "recipientInfo": {"contactDetails": {"firstName": "Hélène", "lastName": "Lefèvre",
                                         "phone": "+33 6 12 34 56 78"}},
    "shippingInfo": {"logistics": {"pickupDetails": {"pickupMethod": "STORE_PICKUP"}}},
    "priceSummary": {"total": {"amount": "102.00"}},
    "lineItems": [{
      "quantity": 2,
      "price": {"amount": "45.00", "formattedAmount": "45,00 €"},
      "catalogReference": {"options": {"options": {"Séance": "ignored"}}},
      "descriptionLines": [
        {"name": {"original": "Séance", "translated": "Session"},
         "plainText": {"original": "Le 24 Décembre à 20H30", "translated": "x"}},
        {"name": {"original": "Formule"}, "plainText": {"original": "Repas + Spectacle"}}
      ]
    }]
  }],
  "metadata": {"count": 1, "hasNext": false}
})";

// The store members are absent here, so each value comes from its eCommerce fallback. The string
// number "10231" is whole. The named recipient wins over the billing contact for name and phone.
// The e-mail comes from buyerInfo. The price object gives its "amount". The "original" texts of
// descriptionLines become the options, while "translated" and catalogReference are ignored. With
// no "totals", the trace shows quantity[0] and empty totals, so priceSummary does not fill Total.
TEST(OrderDocumentTest, ReadsAnOrderOfTheEcommerceShape) {
  const WindowOrders document = readWindowOrders(kEcommerceOrder);
  ASSERT_EQ(document.count, 1);
  const OrderRecord order = document.orders.at(0);
  EXPECT_EQ(order.number, 10231u);
  EXPECT_EQ(order.wholeNumber, 10231u);
  EXPECT_EQ(order.status, "APPROVED");
  EXPECT_EQ(order.paymentStatus, "PAID");
  EXPECT_EQ(order.dateCreated, "2024-11-28T18:42:11.512Z");
  EXPECT_EQ(order.pickupFirstName, "Hélène");
  EXPECT_EQ(order.pickupLastName, "Lefèvre");
  EXPECT_EQ(order.pickupPhone, "+33 6 12 34 56 78");
  EXPECT_EQ(order.pickupEmail, "helene.lefevre@exemple.fr");
  ASSERT_EQ(order.lineItems.size(), 1u);
  const LineItemRecord& item = order.lineItems[0];
  EXPECT_EQ(item.price, "45.00");
  EXPECT_EQ(item.quantity, 2);
  ASSERT_EQ(item.options.size(), 2u);
  const OptionRecord& seance = item.options[0];
  EXPECT_EQ(seance.option, "Séance");
  EXPECT_EQ(seance.selection, "Le 24 Décembre à 20H30");
  const OptionRecord& formule = item.options[1];
  EXPECT_EQ(formule.option, "Formule");
  EXPECT_EQ(formule.selection, "Repas + Spectacle");
  // The traces show the values as read, in the usual formats.
  EXPECT_EQ(orderTrace(order) + lineItemTrace(item) + optionTrace(seance) + optionTrace(formule),
            "[INFO]Traitement de la commande Wix 10231\n"
            "0: v_number[10231] v_dateCreated[2024-11-28T18:42:11.512Z] paymentStatus[PAID] "
            "quantity[0] Total[] Tax[] Subtotal[] Discount[] Shipping[]\n"
            "price[45.00] quantity[2]\n"
            "option[Séance] selection[Le 24 Décembre à 20H30]\n"
            "option[Formule] selection[Repas + Spectacle]\n");
}

TEST(OrderDocumentTest, CreationDateFromTheFirstMemberPresent) {
  struct Case {
    const char* members;
    const char* date;
  } cases[] = {
      {R"("_dateCreated":"A","_createdDate":"B","createdDate":"C")", "A"},
      {R"("_createdDate":"B","createdDate":"C")", "B"},
      {R"("createdDate":"C")", "C"},
      {R"("createdDate":"C","_createdDate":"B")", "B"},
      // A store order's own member wins even when empty.
      {R"("_dateCreated":"","_createdDate":"B")", ""},
      // An object is no date: the next member is read.
      {R"("_dateCreated":{"$date":"A"},"createdDate":"C")", "C"},
      {R"("_createdDate":2024)", "2024"},
      {R"("other":"A")", ""},
  };
  // The three members are tried in a fixed order, whatever their place in the object:
  // "createdDate" before "_createdDate" still gives B. An empty string counts as present and stops
  // the search. An object is skipped. The number 2024 is kept as its text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    EXPECT_EQ(firstOrderOf(documentOf(c.members)).dateCreated, c.date);
  }
}

// An order's status, in the store order shape and in the eCommerce shape:
// the text as written, and nothing for any other kind of value.
TEST(OrderDocumentTest, StatusAsWrittenWhenItIsAString) {
  // Both shapes have the whole number 7, as a JSON number in the store shape and as a string in
  // the eCommerce shape. The status reading is the same in both.
  struct Shape {
    const char* list;
    std::string members;  // an order of that shape, without "status"
  } shapes[] = {
      {"items", R"("number":7,"_dateCreated":"2024-11-20T10:00:00.000Z","paymentStatus":"PAID")"},
      {"orders",
       R"("number":"7","_createdDate":"2024-11-20T10:00:00.000Z","paymentStatus":"PAID")"},
  };
  struct Case {
    const char* member;  // "status" as written; nullptr: absent
    const char* status;
  } cases[] = {
      {R"("CANCELED")", "CANCELED"},
      {R"("APPROVED")", "APPROVED"},
      // Another case or blanks are kept as written, for the import to judge.
      {R"("canceled")", "canceled"},
      {R"(" CANCELED ")", " CANCELED "},
      {R"("annulée")", "annulée"},
      {R"("")", ""},
      {nullptr, ""},
      {"null", ""},
      {"0", ""},
      {"true", ""},
      {R"({"value":"CANCELED"})", ""},
      {R"(["CANCELED"])", ""},
  };
  for (const Shape& shape : shapes) {
    // The baseline without any "status": its trace is compared with each case's trace to show the
    // status never reaches it.
    const OrderRecord without = firstOrderOf(documentOf(shape.members, shape.list));
    EXPECT_EQ(without.paymentStatus, "PAID");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(shape.list) + ": " + (c.member ? c.member : "(absent)"));
      // The status member is appended after the shape's members. The absent case leaves them
      // unchanged.
      const std::string members =
          c.member ? shape.members + R"(,"status":)" + c.member : shape.members;
      const OrderRecord order = firstOrderOf(documentOf(members, shape.list));
      EXPECT_EQ(order.status, c.status);
      EXPECT_EQ(order.paymentStatus, "PAID");
      EXPECT_EQ(order.wholeNumber, 7u);
      // The status is not part of the trace.
      EXPECT_EQ(orderTrace(order), orderTrace(without));
    }
  }
}

TEST(OrderDocumentTest, PriceObjectReadsItsAmount) {
  struct Case {
    const char* price;  // the member's value as written
    const char* read;
  } cases[] = {
      {"25.50", "25.50"},
      {R"("24.00")", "24.00"},
      {R"({"amount":"45.00","formattedAmount":"45,00 €"})", "45.00"},
      {R"({"amount":12.5})", "12.5"},
      {R"({"formattedAmount":"45,00 €"})", ""},
      {R"({"amount":{"value":"1"}})", ""},
      {R"(["45.00"])", ""},
      {"null", "null"},
  };
  // A number or string price keeps its text, and an object gives its "amount", whether string or
  // number. An object without "amount", an "amount" that is an object, or an array gives empty.
  // null gives "null", like a number's text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.price);
    const OrderRecord order = firstOrderOf(
        documentOf(std::string(R"("lineItems":[{"quantity":1,"price":)") + c.price + "}]"));
    ASSERT_EQ(order.lineItems.size(), 1u);
    EXPECT_EQ(order.lineItems[0].price, c.read);
  }
}

TEST(OrderDocumentTest, OptionsFromDescriptionLinesWhenThereAreNoOptions) {
  // Only the first description line has both "original" members. The second has only "translated",
  // and the third has plain strings. Each of the last two still yields a record, with empty option
  // and selection.
  const std::string lines =
      R"("descriptionLines":[{"name":{"original":"Séance"},"plainText":{"original":"L1"}},)"
      R"({"name":{"translated":"Formule"},"plainText":{"translated":"F"}},)"
      R"({"name":"Formule","plainText":"F2"}])";
  struct Case {
    std::string lineItem;
    std::vector<std::string> read;  // "option=selection", in order
  } cases[] = {
      {lines, {"Séance=L1", "=", "="}},
      {R"("options":[{"option":"Formule","selection":"O"}],)" + lines, {"Formule=O"}},
      // Options present but empty: there is nothing to read.
      {R"("options":[],)" + lines, {}},
      {R"("options":null,)" + lines, {"Séance=L1", "=", "="}},
      {R"("descriptionLines":{"name":{"original":"Séance"}})", {}},
      {R"("options":{"option":"Séance"})", {}},
  };
  // An "options" array wins even when empty. "options": null falls back to descriptionLines. A
  // descriptionLines or options member that is not an array gives no options.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineItem);
    const OrderRecord order = firstOrderOf(documentOf(R"("lineItems":[{)" + c.lineItem + "}]"));
    ASSERT_EQ(order.lineItems.size(), 1u);
    std::vector<std::string> read;
    for (const OptionRecord& option : order.lineItems[0].options) {
      read.push_back(option.option + "=" + option.selection);
    }
    EXPECT_EQ(read, c.read);
  }
}

TEST(OrderDocumentTest, CollectorFromTheEcommerceContactsWhenThePickupDetailsAreEmpty) {
  const std::string recipient =
      R"("recipientInfo":{"contactDetails":{"firstName":"Zoé","lastName":"R","phone":"1"}})";
  const std::string billing =
      R"("billingInfo":{"contactDetails":{"firstName":"Bob","lastName":"B","phone":"2"}})";
  const std::string buyer = R"("buyerInfo":{"email":"buyer@x.fr"})";
  struct Case {
    std::string members;
    const char* collector;  // "first|last|phone|email"
  } cases[] = {
      {recipient + "," + billing + "," + buyer, "Zoé|R|1|buyer@x.fr"},
      {billing + "," + buyer, "Bob|B|2|buyer@x.fr"},
      {recipient, "Zoé|R|1|"},
      {buyer, "|||buyer@x.fr"},
      // A recipient without a name is not the collector; its phone is taken
      // only when the person billed has none.
      {R"("recipientInfo":{"contactDetails":{"phone":"1"}},)" + billing, "Bob|B|2|"},
      {R"("recipientInfo":{"contactDetails":{"phone":"1"}},)"
       R"("billingInfo":{"contactDetails":{"firstName":"Bob"}})",
       "Bob||1|"},
      {R"("recipientInfo":{"contactDetails":{"lastName":"R"}},)" + billing, "|R|2|"},
      // Pickup details that hold anything are the collector, as a whole.
      {R"("shippingInfo":{"pickupDetails":{"firstName":"Jean","lastName":"Dupont",)"
       R"("phone":"06","email":"jean@x.fr"}},)" +
           recipient + "," + billing + "," + buyer,
       "Jean|Dupont|06|jean@x.fr"},
      {R"("shippingInfo":{"pickupDetails":{"email":"jean@x.fr"}},)" + recipient + "," + buyer,
       "|||jean@x.fr"},
      {R"("shippingInfo":{"pickupDetails":{"lastName":"Dupont"}},)" + recipient + "," + buyer,
       "|Dupont||"},
      {R"("shippingInfo":{"pickupDetails":{"firstName":"","email":""}},)" + recipient + "," + buyer,
       "Zoé|R|1|buyer@x.fr"},
      // A store order's own billing and buyer names are not the eCommerce
      // contacts.
      {R"("billingInfo":{"firstName":"Bob","phone":"2"},"buyerInfo":{"firstName":"Bob"})", "|||"},
  };
  // Pickup details holding any non-empty member are taken whole; all-empty ones fall through to
  // the contacts. The name comes from the recipient when it has a first or last name, else from
  // the billing contact. The phone falls back to the recipient's when the billing contact has none
  // ("Bob||1|"). The e-mail comes only from buyerInfo. Flat store-shape billingInfo and buyerInfo
  // names give nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    const OrderRecord order = firstOrderOf(documentOf(c.members));
    EXPECT_EQ(order.pickupFirstName + "|" + order.pickupLastName + "|" + order.pickupPhone + "|" +
                  order.pickupEmail,
              c.collector);
  }
}

TEST(OrderDocumentTest, OrdersListStandsForAMissingItemsList) {
  struct Case {
    const char* body;
    int32_t count;
    uint32_t firstNumber;  // of order 0 when there is one
  } cases[] = {
      {R"({"orders":[{"number":"7"},{"number":8}]})", 2, 7},
      {R"({"items":[{"number":1}],"orders":[{"number":7},{"number":8}]})", 1, 1},
      {R"({"items":[],"orders":[{"number":7}]})", 0, 0},
      {R"({"items":null,"orders":[{"number":7}]})", 1, 7},
      {R"({"orders":[]})", 0, 0},
      {R"({"orders":{"number":7}})", -1, 0},
      {R"({"Orders":[{"number":7}]})", -1, 0},
  };
  // An "items" array wins even when empty, and null "items" falls back to "orders". "orders" that
  // is not an array gives -1. Member names match case-sensitively, so "Orders" is not read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const WindowOrders document = readWindowOrders(c.body);
    ASSERT_EQ(document.count, c.count);
    if (c.count > 0) {
      EXPECT_EQ(document.orders.at(0).number, c.firstNumber);
    }
  }
}

TEST(OrderDocumentTest, TracesPrintIntegersUnsigned) {
  const WindowOrders document =
      readWindowOrders(R"({"items":[{},{},{"number":-2,"totals":{"quantity":-1},)"
                       R"("lineItems":[{"quantity":-3,"price":12.5,)"
                       R"("options":[{"option":"Formule","selection":"Tarif Réduit"}]}]}]})");
  // The order sits at position 2, so its trace line begins "2:". The number -2 prints as
  // 4294967296 - 2 = 4294967294, and the quantity -1 prints as 4294967295. The line item keeps -3
  // as an int32 but prints 4294967293. The price 12.5 stays as written.
  const OrderRecord order = document.orders.at(2);
  EXPECT_EQ(order.number, 4294967294u);
  ASSERT_EQ(order.lineItems.size(), 1u);
  const LineItemRecord& item = order.lineItems[0];
  ASSERT_EQ(item.options.size(), 1u);
  EXPECT_EQ(item.quantity, -3);
  EXPECT_EQ(orderTrace(order) + lineItemTrace(item) + optionTrace(item.options[0]),
            "[INFO]Traitement de la commande Wix 4294967294\n"
            "2: v_number[4294967294] v_dateCreated[] paymentStatus[] quantity[4294967295] "
            "Total[] Tax[] Subtotal[] Discount[] Shipping[]\n"
            "price[12.5] quantity[4294967293]\n"
            "option[Formule] selection[Tarif Réduit]\n");
}

}  // namespace
}  // namespace orbiloge
