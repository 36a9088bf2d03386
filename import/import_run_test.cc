/*
 * Tests importWindowOrders through ImportPass::importWindow, against a fake box-office database
 * and a fake environment. Each test builds an answer as JSON with orderJson and documentJson, and
 * seeds show rows and reserve rows in FakeBoxOfficeDb. It then runs one or more windows and checks
 * the exact text written to the fake output, the reserve rows stored and the queries opened. The
 * fixture's fields are read when options() builds a pass, so a test sets them before run or
 * newPass. A pass kept across runInPass calls shares its shows and its presence state between
 * windows, while a fresh pass reads the table and the shows again.
 */
#include "import/import_run.h"

#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "import/import_pass.h"
#include "import/label_parser.h"
#include "platform/fake_box_office_db.h"
#include "platform/schema.h"
#include "platform/test_fakes.h"
#include "platform/text.h"

namespace orbiloge {
namespace {

// The window stamp handed to importWindow; it reappears verbatim in the summary line and in the
// unreadable-answer and paging warnings.
const char* const kStamp = "2024-11-10T08:45:42.804Z";
// Performance keys as the show query takes them. The tests expect the October séance label to
// resolve to kOctober and the January one to kJanuary, and openedQueries maps the two show queries
// back to these names.
const PerformanceKey kOctober = "#10/12/2025 20:30:00#";
const PerformanceKey kJanuary = "#01/05/2025 15:00:00#";

// One line item. The price text is spliced into the JSON unquoted, so a test may write any JSON
// literal there.
struct Item {
  std::string price;  // as written in JSON
  int quantity;
  std::string seance, formule;
};

// Builds one order object. Its totals are fixed whatever the items hold, and the pickup email
// becomes the bracketed part of the reservation key, for example the order number followed by the
// email in brackets.
std::string orderJson(int number, const std::string& status, const std::vector<Item>& items,
                      const std::string& email = "jean@exemple.fr") {
  std::string lines;
  for (const Item& item : items) {
    // Commas go only between items, so an empty list yields an empty "lineItems" array.
    if (!lines.empty()) lines += ",";
    lines += R"({"quantity":)" + std::to_string(item.quantity) + R"(,"price":)" + item.price +
             R"(,"options":[{"option":"Séance","selection":")" + item.seance +
             R"("},{"option":"Formule","selection":")" + item.formule +
             R"("}],"customTextFields":[]})";
  }
  // The number is written as a bare JSON number followed by a comma; withNumber relies on exactly
  // this text to replace or remove it.
  return R"({"number":)" + std::to_string(number) + R"(,"paymentStatus":")" + status +
         R"(","_dateCreated":"2024-11-05T10:00:00.000Z",)" +
         R"("shippingInfo":{"pickupDetails":{"firstName":"Jean","lastName":"Dupont",)" +
         R"("phone":"0612345678","email":")" + email + R"("}},)" +
         R"("totals":{"quantity":2,"total":"60.00","tax":"0.00","subtotal":"60.00",)" +
         R"("discount":"0.00","shipping":"0.00"},"lineItems":[)" + lines + "]}";
}

// Wraps the orders in "items" with a totalCount equal to their count, so no paging warning is ever
// triggered by these documents.
std::string documentJson(const std::vector<std::string>& orders) {
  std::string items;
  for (const std::string& order : orders) items += (items.empty() ? "" : ",") + order;
  return R"({"totalCount":)" + std::to_string(orders.size()) + R"(,"items":[)" + items + "]}";
}

// A show row for the fake's show query. Only tariff slot 3 has a name and a price; the other 13
// slots hold empty FieldValues. A line priced 30 with formule "Spectacle Uniquement" therefore
// lands on tariff 3, which the dry-run lines print as "tarif 3 x 2". The price cell holds
// Currency{300000}, and two seats are expected to give Currency{600000}, twice the cell.
FakeRow showRow(int32_t id, bool deleted) {
  FakeRow row = {{"showid", id}, {"deleted", YesNo{deleted}}};
  for (int k = 1; k <= 14; ++k) {
    row.emplace_back(schema::tariffNameColumn(k),
                     k == 3 ? FieldValue{std::string("Tarif Normal")} : FieldValue{});
    row.emplace_back(schema::tariffPriceColumn(k),
                     k == 3 ? FieldValue{Currency{300000}} : FieldValue{});
  }
  return row;
}

// The exact summary line. Its total is created plus present, so summary(2, 1, 1) prints a total of
// 2. The orders argument is uint32_t so that the unreadable-answer cases can pass 4294967295u.
std::string summary(uint32_t orders, uint32_t created, uint32_t present) {
  return "INFO[2024-11-10T08:45:42.804Z Commandes Wix: " + std::to_string(orders) +
         ", Ajoutées dans Corvala; " + std::to_string(created) +
         ", Déjà présented dans Corvala: " + std::to_string(present) +
         ", total: " + std::to_string(created + present) + "\n";
}

class ImportRunTest : public ::testing::Test {
 protected:
  // Pins the fake clock, so whether a performance counts as past does not depend on when the tests
  // run.
  ImportRunTest() { scoped.fake.now = FakeEnv::civil(2024, 11, 15, 12, 0, 0); }

  // The pass's options, as the test's fields stand when the pass is made.
  ImportOptions options() {
    ImportOptions options;
    // The password comes from the fake settings, so a test must set ORBILOGE_DB_PASSWORD before it
    // builds the pass.
    options.db.password = scoped.fake.settings["ORBILOGE_DB_PASSWORD"];
    options.dryRun = dryRun;
    options.verbose = verbose;
    // A null pointer here lets each pass keep its own set of named partly-read rows; the last part
    // of the partly-read test relies on this.
    options.namedPartlyRead = namedPartlyRead;
    // The opener captures this, so it reads openFailure and db when the pass actually opens the
    // database, not when options() ran. It counts opens and records the path, password and
    // read-only flag it was given. On failure it throws DbError, which the run reports as a SYSTEM
    // ERROR line.
    options.open = [this](const DatabaseArgument& database, const DbOpenOptions& opened) {
      ++opens;
      openedPath = database.argument;
      openedPassword = opened.password;
      openedReadOnly = opened.readOnly;
      if (!openFailure.empty()) throw DbError(openFailure);
      return std::make_unique<FakeDbHandle>(db);
    };
    return options;
  }
  // A pass over the test's fake database.
  ImportPass newPass() { return ImportPass(database(), options()); }

  // One window over `json`, a pass of its own, whose groups are asked of
  // `presence` when given.
  ImportResult run(const std::string& json, PresenceCheck* presence = nullptr) {
    // With a presence check given, the pass asks that check instead of reading the table's keys
    // itself.
    ImportPass pass =
        presence != nullptr ? ImportPass(database(), options(), *presence) : newPass();
    return runInPass(pass, json);
  }
  // One window's run within `pass`.
  ImportResult runInPass(ImportPass& pass, const std::string& json) {
    // The answer is parsed here, and httpStatus only appears in the unreadable-answer line.
    return pass.importWindow(readWindowOrders(json), kStamp, httpStatus);
  }

  static DatabaseArgument database() {
    // openedPath is compared against this same path in the empty-items test.
    return *parseDatabaseArgument("/data/corvala.mdb", nullptr);
  }

  // The "open ..." calls, the show queries named by their key.
  std::vector<std::string> openedQueries() const {
    // Turns each "open <query>" call into a short name, so an expected order of queries reads as a
    // list; queries that are not recognised are kept verbatim.
    std::vector<std::string> out;
    for (const std::string& call : db.calls) {
      // rfind with position 0 only matches at the start, which makes it a prefix test.
      if (call.rfind("open ", 0) != 0) continue;
      const std::string query = call.substr(5);
      if (query == schema::showQuery(kOctober))
        out.push_back("show October");
      else if (query == schema::showQuery(kJanuary))
        out.push_back("show January");
      else if (query == schema::kReserveKeyQuery)
        out.push_back("keys");
      else if (query == schema::kReserveQuery)
        out.push_back("reserve");
      else
        out.push_back(query);
    }
    return out;
  }

  std::string key(size_t row) const {
    // Returns the stored row's extranalcreated key, or "(none)" when the row lacks one. at()
    // throws on a missing row, which is why each test asserts the row count before calling this.
    for (const auto& [column, value] : db.reserve.at(row)) {
      if (column == "extranalcreated") return std::get<std::string>(value);
    }
    return "(none)";
  }

  ScopedFakeEnv scoped;
  FakeBoxOfficeDb db;
  int opens = 0;
  std::string openedPath, openedPassword, openFailure;
  bool openedReadOnly = false;
  // The HTTP status reported for every answer unless a test changes it.
  long httpStatus = 200;
  bool verbose = false;
  bool dryRun = false;
  // Defaults to no shared set; see the comment on namedPartlyRead in options().
  std::set<PartlyReadRow>* namedPartlyRead = nullptr;
};

// Even an answer with no orders opens the database once with the configured password and closes
// it. No show, key or reserve query is opened, and the summary prints zeros.
TEST_F(ImportRunTest, EmptyItemsOpensAndClosesTheDatabase) {
  scoped.fake.settings["ORBILOGE_DB_PASSWORD"] = "4711";
  run(R"({"items":[]})");
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(openedPath, "/data/corvala.mdb");
  EXPECT_EQ(openedPassword, "4711");
  EXPECT_EQ(db.calls, std::vector<std::string>{"close"});
  EXPECT_EQ(scoped.fake.out, summary(0, 0, 0));
}

// The red line for an answer that holds no usable order list; it carries the HTTP status and one
// of the two reasons below.
std::string unreadable(long status, const std::string& reason) {
  return "<12>ERROR: réponse Wix illisible pour la fenêtre 2024-11-10T08:45:42.804Z : HTTP " +
         std::to_string(status) + ", " + reason + "\n<15>";
}
const char* const kNotJson = "document JSON illisible";
const char* const kNoItems = "liste \"items\" absente";

// An unreadable body, or "items" that is not a list, makes the summary's order count 4294967295,
// the largest uint32_t value; the unreadable line follows the summary.
TEST_F(ImportRunTest, NoItemsArrayPrintsTheCountAsUnsigned) {
  run("not json");
  EXPECT_EQ(scoped.fake.out, summary(4294967295u, 0, 0) + unreadable(200, kNotJson));
  scoped.fake.out.clear();
  run(R"({"items":{"number":1}})");
  EXPECT_EQ(scoped.fake.out, summary(4294967295u, 0, 0) + unreadable(200, kNoItems));
}

TEST_F(ImportRunTest, AnAnswerWithoutAnItemsListIsReportedWithItsStatus) {
  struct Case {
    long status;
    std::string body;
    const char* reason;  // nullptr: a normal answer
  };
  // The status only changes the printed line, never the verdict: an empty list is a normal answer
  // even under 404. Brackets nested 300 deep are expected to count as unreadable JSON, and a
  // string or null "items" counts as having no list.
  const std::vector<Case> cases = {
      {404, "<html><body>Not found</body></html>", kNotJson},
      {500, R"({"items": [)", kNotJson},
      {200, "", kNotJson},
      {200, "{\"items\": [" + std::string(300, '[') + std::string(300, ']') + "]}", kNotJson},
      {200, R"({"orders": {}})", kNoItems},
      {200, R"({"items": null, "orders": "[]"})", kNoItems},
      {200, R"({"items": null})", kNoItems},
      {200, R"({"items": "[]"})", kNoItems},
      {200, R"([{"items": []}])", kNoItems},
      {503, R"("busy")", kNoItems},
      // No order at all is a normal answer, in either list.
      {200, R"({"items": []})", nullptr},
      {200, R"({"orders": []})", nullptr},
      {200, R"({"items": null, "orders": []})", nullptr},
      {404, R"({"items": []})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    scoped.fake.out.clear();
    httpStatus = c.status;
    run(c.body);
    EXPECT_EQ(scoped.fake.out, c.reason == nullptr
                                   ? summary(0, 0, 0)
                                   : summary(4294967295u, 0, 0) + unreadable(c.status, c.reason));
  }
  // A run that fails prints neither its summary nor this.
  scoped.fake.out.clear();
  // When the open fails, only the SYSTEM ERROR line is printed: neither the summary nor the
  // unreadable-answer line. This engine message is wrapped with a French "file not found" prefix.
  openFailure = "Could not find file.";
  run("not json");
  EXPECT_EQ(scoped.fake.out, "<20>SYSTEM ERROR[fichier introuvable (Could not find file.)]\n<15>");
}

// orderJson(1, ...) with its "number" written as `member`, or without one
// when `member` is empty.
std::string withNumber(std::string order, const std::string& member) {
  // find assumes orderJson(1, ...) wrote the member exactly this way; an empty member drops the
  // number and its comma entirely.
  const std::string current = R"("number":1,)";
  order.replace(order.find(current), current.size(),
                member.empty() ? "" : R"("number":)" + member + ",");
  return order;
}

// Traced from the expectations, a paid order is kept only for 1 through 2147483647, given as a
// JSON number or a digit string. The string "0000000002" is read as 2, while 0, negatives,
// fractions, 2147483648, an exponent, null, an object and a missing member are each rejected. A
// rejected number is printed as written: a string without its quotes, a lone surrogate as the
// replacement character, 50 digits cut to 40, and an object or a missing member as empty text. All
// 17 orders are counted, including the rejected ones and the unpaid one, which prints nothing.
TEST_F(ImportRunTest, APaidOrderNeedsAWholeNumber) {
  db.addShows(kOctober, {showRow(17, false)});
  const auto paid = [](const std::string& member) {
    return withNumber(
        orderJson(1, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}}), member);
  };
  const std::string tooLong(50, '9');
  run(documentJson({
      paid("1"),
      paid("4294967297"),
      paid("1.9"),
      paid("null"),
      paid(R"("W-1")"),
      paid(""),
      paid("0"),
      paid("-1"),
      paid("1e400"),
      paid("2147483648"),
      paid(R"("12345678901")"),
      paid(R"("Zo\u00e9 \ud83d")"),
      paid(tooLong),
      paid(R"({"n": 1})"),
      paid(R"("0000000002")"),
      paid("2147483647"),
      // Unpaid: nothing said, whatever its number.
      withNumber(
          orderJson(1, "PENDING", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}}),
          R"("W-2")"),
  }));
  const auto ignored = [](const std::string& written) {
    return "<12>ERROR: numéro de commande Wix illisible [" + written + "], commande ignorée\n<15>";
  };
  EXPECT_EQ(scoped.fake.out,
            "<10>INFO:Commande Wix [1] créée dans Corvala\n<15>" + ignored("4294967297") +
                ignored("1.9") + ignored("null") + ignored("W-1") + ignored("") + ignored("0") +
                ignored("-1") + ignored("1e400") + ignored("2147483648") + ignored("12345678901") +
                ignored("Zoé \xEF\xBF\xBD") + ignored(std::string(40, '9')) + ignored("") +
                "<10>INFO:Commande Wix [2] créée dans Corvala\n<15>"
                "<10>INFO:Commande Wix [2147483647] créée dans Corvala\n<15>" +
                summary(17, 3, 0));
  // Only the three accepted orders are stored, and each key starts with the number as read.
  ASSERT_EQ(db.reserve.size(), 3u);
  EXPECT_EQ(key(0), "1 [jean@exemple.fr]");
  EXPECT_EQ(key(1), "2 [jean@exemple.fr]");
  EXPECT_EQ(key(2), "2147483647 [jean@exemple.fr]");
}

TEST_F(ImportRunTest, AnOrderWithoutAWholeNumberIsReportedAfterItsLineItems) {
  // Verbose mode shows that the order's traces and its invalid-date error print before the number
  // error, so the number is checked after the line items are walked. No query is opened; the only
  // call is close.
  verbose = true;
  run(documentJson({withNumber(
      orderJson(1, "PAID", {{"30", 2, "Le 31 Brumaire", "Spectacle Uniquement"}}), "4294967297")}));
  EXPECT_EQ(scoped.fake.out,
            "[INFO]Traitement de la commande Wix 1\n"
            "0: v_number[1] v_dateCreated[2024-11-05T10:00:00.000Z] paymentStatus[PAID] "
            "quantity[2] Total[60.00] Tax[0.00] Subtotal[60.00] Discount[0.00] Shipping[0.00]\n"
            "price[30] quantity[2]\n"
            "option[Séance] selection[Le 31 Brumaire]\n"
            "option[Formule] selection[Spectacle Uniquement]\n"
            "<12>ERROR:Date/heure [Le 31 Brumaire] invalide pour commande 1\n<15>"
            "<12>ERROR: numéro de commande Wix illisible [4294967297], commande ignorée\n<15>" +
                summary(1, 0, 0));
  EXPECT_TRUE(db.calls == std::vector<std::string>{"close"});
}

// Traces one order from start to finish. The row holds show 17 in column 0, a seat count of 2 in
// column 7 (numberprice3) and Currency{600000} in column 20. The queries open in order: the show,
// the keys (read once, before the first presence question), then reserve to append the row.
TEST_F(ImportRunTest, RoadOfOneOrderThenTheNextWindowFindsItPresent) {
  verbose = true;
  db.addShows(kOctober, {showRow(17, false)});
  const std::string json = documentJson(
      {orderJson(1042, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}})});
  run(json);
  const std::string traces =
      "[INFO]Traitement de la commande Wix 1042\n"
      "0: v_number[1042] v_dateCreated[2024-11-05T10:00:00.000Z] paymentStatus[PAID] quantity[2] "
      "Total[60.00] Tax[0.00] Subtotal[60.00] Discount[0.00] Shipping[0.00]\n"
      "price[30] quantity[2]\n"
      "option[Séance] selection[Le 12 Octobre à 20H30]\n"
      "option[Formule] selection[Spectacle Uniquement]\n";
  EXPECT_EQ(scoped.fake.out,
            traces + "<10>INFO:Commande Wix [1042] créée dans Corvala\n<15>" + summary(1, 1, 0));
  ASSERT_EQ(db.reserve.size(), 1u);
  EXPECT_EQ(key(0), "1042 [jean@exemple.fr]");
  EXPECT_EQ(std::get<int32_t>(db.reserve[0][0].second), 17);
  EXPECT_EQ(std::get<int32_t>(db.reserve[0][7].second), 2);  // numberprice3
  EXPECT_EQ(std::get<Currency>(db.reserve[0][20].second), Currency{600000});
  EXPECT_EQ(openedQueries(), (std::vector<std::string>{"show October", "keys", "reserve"}));

  // The next window of the pass: a new run reads the keys again.
  scoped.fake.out.clear();
  db.calls.clear();
  run(json);
  EXPECT_EQ(scoped.fake.out,
            traces + "<14>WARNING: la commande Wix [1042] existe déja pour Corvala, ignoré\n<15>" +
                summary(1, 0, 1));
  EXPECT_EQ(db.reserve.size(), 1u);
  EXPECT_EQ(openedQueries(), (std::vector<std::string>{"show October", "keys"}));
  EXPECT_EQ(db.openRecordsets, 0);
}

TEST_F(ImportRunTest, TwoPerformancesGiveTwoRowsInKeyOrder) {
  // Groups run in performance-key order. "#01/..." sorts before "#10/...", so the January group is
  // index 0 with the bare key "7", and the October group is index 1 with "7#1". The keys are read
  // once, and reserve is opened once per stored group.
  db.addShows(kOctober, {showRow(17, false)});
  db.addShows(kJanuary, {showRow(18, false)});
  run(documentJson({orderJson(7, "PAID",
                              {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"},
                               {"30", 1, "Le 5 Janvier à 15H00", "Spectacle Uniquement"}})}));
  ASSERT_EQ(db.reserve.size(), 2u);
  // "#01/..." sorts before "#10/...": January is group 0.
  EXPECT_EQ(key(0), "7 [jean@exemple.fr]");
  EXPECT_EQ(key(1), "7#1 [jean@exemple.fr]");
  EXPECT_EQ(std::get<int32_t>(db.reserve[0][0].second), 18);
  EXPECT_EQ(std::get<int32_t>(db.reserve[1][0].second), 17);
  EXPECT_EQ(openedQueries(), (std::vector<std::string>{"show January", "keys", "reserve",
                                                       "show October", "reserve"}));
  EXPECT_EQ(scoped.fake.out,
            "<10>INFO:Commande Wix [7] créée dans Corvala\n<15>"
            "<10>INFO:Commande Wix [7] créée dans Corvala\n<15>" +
                summary(1, 2, 0));
}

// The second copy in the same answer is found present because the first copy's stored row was told
// to the pass's check, so the key query opens once. A '#' in the email is kept in the key as it
// is.
TEST_F(ImportRunTest, AnOrderSeenTwiceInOneRunIsWrittenOnce) {
  db.addShows(kOctober, {showRow(17, false)});
  const std::string order =
      orderJson(1042, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}},
                "jean#1@exemple.fr");
  run(documentJson({order, order}));
  ASSERT_EQ(db.reserve.size(), 1u);
  EXPECT_EQ(key(0), "1042 [jean#1@exemple.fr]");
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveKeyQuery)), 1);
  EXPECT_EQ(scoped.fake.out,
            "<10>INFO:Commande Wix [1042] créée dans Corvala\n<15>" + summary(2, 1, 1));
}

// Seats are summed per group, not per line item: order 1's two items of 60000 for the same show
// make 120000 and are refused. Order 2's exactly 100000 passes, so the limit is inclusive, and
// order 3 after it is still imported.
TEST_F(ImportRunTest, AnAbsurdNumberOfSeatsIsReportedAndTheWindowGoesOn) {
  db.addShows(kOctober, {showRow(17, false)});
  run(documentJson({
      // Each line item is whole; together they are too many for one row.
      orderJson(1, "PAID",
                {{"30", 60000, "Le 12 Octobre à 20H30", "Spectacle Uniquement"},
                 {"30", 60000, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}}),
      orderJson(2, "PAID", {{"30", 100000, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}}),
      orderJson(3, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}}),
  }));
  ASSERT_EQ(db.reserve.size(), 2u);
  EXPECT_EQ(key(0), "2 [jean@exemple.fr]");
  EXPECT_EQ(key(1), "3 [jean@exemple.fr]");
  EXPECT_EQ(scoped.fake.out,
            "<12>ERROR: commande Wix [1] : 120000 places, trop pour une réservation "
            "(au plus 100000)\n<15>"
            "<10>INFO:Commande Wix [2] créée dans Corvala\n<15>"
            "<10>INFO:Commande Wix [3] créée dans Corvala\n<15>" +
                summary(3, 2, 0));
}

TEST_F(ImportRunTest, UnpaidOrdersAndMissingShowsWriteNothing) {
  // Two live rows share the October key, so order 3 matches more than one show. The January key
  // has no rows, so order 4 matches none; its query is still opened.
  db.addShows(kOctober, {showRow(17, false), showRow(18, false)});
  // The status must be exactly "PAID": "paid" and "PAID " are skipped without a line. The two show
  // errors use different bracket layouts, and the expected text keeps each as it is.
  run(documentJson({
      orderJson(1, "paid", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}}),
      orderJson(2, "PAID ", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}}),
      orderJson(3, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}}),
      orderJson(4, "PAID", {{"30", 2, "Le 5 Janvier à 15H00", "Spectacle Uniquement"}}),
  }));
  EXPECT_TRUE(db.reserve.empty());
  EXPECT_EQ(openedQueries(), (std::vector<std::string>{"show October", "show January"}));
  EXPECT_EQ(scoped.fake.out,
            "<12>ERROR[commande Wix [3] : plus d'un spectacle trouvé à la date/heure suivante: "
            "#10/12/2025 20:30:00#]\n<15>"
            "<12>ERROR:[commande Wix [4] pas de spectacle trouvé à la date/heure suivante: "
            "#01/05/2025 15:00:00#]\n<15>" +
                summary(4, 0, 0));
}

// The configured password is masked as **** inside the engine message. No handle exists, so the
// fake records no call at all, not even close, and the result is marked failed.
TEST_F(ImportRunTest, FailedOpenEndsTheRunWithoutSummaryOrPassword) {
  scoped.fake.settings["ORBILOGE_DB_PASSWORD"] = "98765";
  openFailure = "Not a valid password: 98765.";
  const ImportResult result = run(documentJson({orderJson(1, "PAID", {})}));
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(scoped.fake.out, "<20>SYSTEM ERROR[Not a valid password: ****.]\n<15>");
  EXPECT_TRUE(db.calls.empty());
}

// 1100 two-byte characters are cut to 1023 characters, not 1023 bytes, so the cut never splits a
// character.
TEST_F(ImportRunTest, SystemErrorMessageIsCutTo1023Characters) {
  std::string message;
  for (int n = 0; n < 1100; ++n) message += "é";
  openFailure = message;
  run("{}");
  std::string cut;
  for (int n = 0; n < 1023; ++n) cut += "é";
  EXPECT_EQ(scoped.fake.out, "<20>SYSTEM ERROR[" + cut + "]\n<15>");
}

// Each engine, container and allocation failure becomes a SYSTEM ERROR line carrying its what()
// text.
TEST_F(ImportRunTest, FailureMidRunKeepsEarlierRowsAndReleasesEverythingFirst) {
  db.addShows(kOctober, {showRow(17, false)});
  db.addShows(kJanuary, {showRow(18, false)});
  struct Case {
    const char* what;
    std::exception_ptr failure;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"engine", std::make_exception_ptr(DbError("Table 'reserve' is exclusively locked.")),
       "<20>SYSTEM ERROR[Table 'reserve' is exclusively locked.]\n<15>"},
      {"container", std::make_exception_ptr(std::out_of_range("index out of range")),
       "<20>SYSTEM ERROR[index out of range]\n<15>"},
      {"memory", std::make_exception_ptr(std::bad_alloc()),
       "<20>SYSTEM ERROR[std::bad_alloc]\n<15>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db.reserve.clear();
    db.calls.clear();
    scoped.fake.out.clear();
    // The second update fails, and that is order 2's January row. Order 1's row, stored by the
    // first update, remains, and counters and orders still reflect the work done before the
    // failure.
    db.failAt("update", 2, c.failure);
    std::string outAtRelease = "(not released)";
    int openAtRelease = -1;
    // Records the output and the open recordsets at the moment of release, which proves that
    // release happens before the SYSTEM ERROR line is printed and with every recordset already
    // closed.
    db.onRelease = [&](int openRecordsets) {
      outAtRelease = scoped.fake.out;
      openAtRelease = openRecordsets;
    };
    const ImportResult result = run(documentJson({
        orderJson(1, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}}),
        orderJson(2, "PAID", {{"30", 1, "Le 5 Janvier à 15H00", "Spectacle Uniquement"}}),
        orderJson(3, "PAID", {{"30", 1, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}}),
    }));
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.orders, 3);
    EXPECT_EQ(result.counters.created, 1u);
    ASSERT_EQ(db.reserve.size(), 1u);
    EXPECT_EQ(key(0), "1 [jean@exemple.fr]");
    EXPECT_EQ(scoped.fake.out, "<10>INFO:Commande Wix [1] créée dans Corvala\n<15>" + c.line);
    EXPECT_EQ(outAtRelease, "<10>INFO:Commande Wix [1] créée dans Corvala\n<15>");
    EXPECT_EQ(openAtRelease, 0);
    EXPECT_EQ(db.count("open " + schema::showQuery(kOctober)), 1);  // order 3 never reached
  }
}

// The dry-run line: show id, seats as "tarif N x count" or "aucune", the amount, and the key the
// row would carry.
std::string essai(uint32_t order, int32_t show, const std::string& seats, const std::string& amount,
                  const std::string& key) {
  return "<10>[ESSAI] INFO:Commande Wix [" + std::to_string(order) +
         "] créée dans Corvala (spectacle " + std::to_string(show) + ", places: " + seats +
         ", montant " + amount + ", clé " + key + ")\n<15>";
}

TEST_F(ImportRunTest, DryRunReadsOnlyAndReportsWhatItWouldStore) {
  // A dry run opens the database read-only, reads the keys once and never opens the reserve set or
  // starts a row. The existing row makes order 5 present, and the second copy of 1042 is present
  // because the first was shown, which gives 2 present and 3 shown.
  dryRun = true;
  db.addShows(kOctober, {showRow(17, false)});
  db.addShows(kJanuary, {showRow(18, false)});
  db.reserve = {{{"extranalcreated", std::string("5 [old@exemple.fr]")}}};
  // The same order twice in one answer is reported present the second time,
  // as a real run finds the row it has just stored.
  const std::string doubled =
      orderJson(1042, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}});
  run(documentJson({
      doubled,
      doubled,
      orderJson(5, "PAID", {{"30", 1, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}},
                "old@exemple.fr"),
      orderJson(7, "PAID",
                {{"30", 3, "Le 12 Octobre à 20H30", "Spectacle Uniquement"},
                 {"99", 1, "Le 5 Janvier à 15H00", "Spectacle Uniquement"}}),
  }));
  EXPECT_TRUE(openedReadOnly);
  // Nothing stored, nothing even begun, and no updatable set opened.
  EXPECT_EQ(db.reserve.size(), 1u);
  EXPECT_EQ(db.count("addNew"), 0);
  EXPECT_EQ(db.count("set "), 0);
  EXPECT_EQ(db.count("update"), 0);
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveQuery)), 0);
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveKeyQuery)), 1);
  EXPECT_EQ(db.openRecordsets, 0);
  EXPECT_TRUE(db.closed);
  // Order 7's January line finds no tariff at 99: the pricing reports it and
  // its row would hold no seat, as a real run would store it, which is said
  // after it.
  const std::string unmatched =
      "<12>ERROR[commande wix [7] tarif 'Spectacle Uniquement' montant '99' introuvable dans le "
      "spectacle se jouant le: #01/05/2025 15:00:00#]\n<15>";
  const std::string withoutSeats =
      "<14>WARNING: commande Wix [7] enregistrée sans places pour le spectacle 18 : à compléter "
      "dans la billetterie\n<15>";
  EXPECT_EQ(scoped.fake.out,
            essai(1042, 17, "tarif 3 x 2", "60.00", "1042 [jean@exemple.fr]") + unmatched +
                essai(7, 18, "aucune", "0.00", "7 [jean@exemple.fr]") + withoutSeats +
                essai(7, 17, "tarif 3 x 3", "90.00", "7#1 [jean@exemple.fr]") + summary(4, 3, 2));
}

TEST_F(ImportRunTest, TheDryRunOptionDecidesWhetherRowsAreStored) {
  db.addShows(kOctober, {showRow(17, false)});
  const std::string json = documentJson(
      {orderJson(1042, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}})});
  struct Case {
    bool dry;
  };
  // The same answer under both settings: only the read-only flag, the stored row, the update call
  // and the line's wording change, while the summary counts the order as created in both.
  const std::vector<Case> cases = {{false}, {true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dry ? "dry run" : "real run");
    dryRun = c.dry;
    db.reserve.clear();
    db.calls.clear();
    scoped.fake.out.clear();
    run(json);
    EXPECT_EQ(openedReadOnly, c.dry);
    EXPECT_EQ(db.reserve.size(), c.dry ? 0u : 1u);
    EXPECT_EQ(db.count("update"), c.dry ? 0 : 1);
    EXPECT_EQ(scoped.fake.out,
              (c.dry ? essai(1042, 17, "tarif 3 x 2", "60.00", "1042 [jean@exemple.fr]")
                     : "<10>INFO:Commande Wix [1042] créée dans Corvala\n<15>") +
                  summary(1, 1, 0));
  }
}

TEST_F(ImportRunTest, DryRunFailureStillEndsTheRunWithoutSummary) {
  dryRun = true;
  db.addShows(kOctober, {showRow(17, false)});
  // The key query fails on its first open: even a dry run ends with only the SYSTEM ERROR line and
  // no summary.
  db.failAt("open " + std::string(schema::kReserveKeyQuery), 1, "Table 'reserve' is locked.");
  run(documentJson(
      {orderJson(1042, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}})}));
  EXPECT_EQ(scoped.fake.out, "<20>SYSTEM ERROR[Table 'reserve' is locked.]\n<15>");
  EXPECT_TRUE(db.reserve.empty());
}

// The warning when totalCount exceeds the orders received; it prints both counts.
std::string pagingWarning(uint32_t received, uint32_t total) {
  return "<14>WARNING: réponse Wix incomplète pour la fenêtre 2024-11-10T08:45:42.804Z : " +
         std::to_string(received) + " commandes reçues sur " + std::to_string(total) + "\n<15>";
}

TEST_F(ImportRunTest, PagingWarningFollowsTheSummaryWhenOrdersAreMissing) {
  const std::string unpaid =
      orderJson(1, "PENDING", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}});
  struct Case {
    std::string json;
    std::string expected;
  };
  // totalCount may be a number or a numeric string. A document without a list counts 0 received,
  // and its unreadable line comes before the warning. No warning appears when totalCount is at
  // most the count received, or is absent, null, negative or zero.
  const std::vector<Case> cases = {
      {R"({"totalCount":120,"items":[)" + unpaid + "," + unpaid + "]}",
       summary(2, 0, 0) + pagingWarning(2, 120)},
      {R"({"totalCount":"3","items":[)" + unpaid + "]}", summary(1, 0, 0) + pagingWarning(1, 3)},
      {R"({"totalCount":7,"items":[]})", summary(0, 0, 0) + pagingWarning(0, 7)},
      // Without "items" nothing was received.
      {R"({"totalCount":5})",
       summary(4294967295u, 0, 0) + unreadable(200, kNoItems) + pagingWarning(0, 5)},
      {R"({"totalCount":5,"items":{"number":1}})",
       summary(4294967295u, 0, 0) + unreadable(200, kNoItems) + pagingWarning(0, 5)},
      // All there, or nothing said: no warning.
      {R"({"totalCount":2,"items":[)" + unpaid + "," + unpaid + "]}", summary(2, 0, 0)},
      {R"({"totalCount":1,"items":[)" + unpaid + "," + unpaid + "]}", summary(2, 0, 0)},
      {R"({"items":[)" + unpaid + "]}", summary(1, 0, 0)},
      {R"({"totalCount":null,"items":[]})", summary(0, 0, 0)},
      {R"({"totalCount":-4})", summary(4294967295u, 0, 0) + unreadable(200, kNoItems)},
      {R"({"totalCount":0})", summary(4294967295u, 0, 0) + unreadable(200, kNoItems)},
      {"not json", summary(4294967295u, 0, 0) + unreadable(200, kNotJson)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    scoped.fake.out.clear();
    run(c.json);
    EXPECT_EQ(scoped.fake.out, c.expected);
  }
}

TEST_F(ImportRunTest, PagingWarningComesAfterTheRowsAndNeverAfterASystemError) {
  db.addShows(kOctober, {showRow(17, false)});
  const std::string json =
      R"({"totalCount":9,"items":[)" +
      orderJson(1042, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}}) + "]}";
  // With a row stored, the warning still follows the summary.
  run(json);
  EXPECT_EQ(scoped.fake.out, "<10>INFO:Commande Wix [1042] créée dans Corvala\n<15>" +
                                 summary(1, 1, 0) + pagingWarning(1, 9));

  // In both cases the output must start with SYSTEM ERROR and hold no warning: a failed run says
  // nothing of paging. openFailure is cleared for the second case so that the open succeeds and
  // the update fails instead.
  for (const char* failing : {"open", "update"}) {
    SCOPED_TRACE(failing);
    db.reserve.clear();
    scoped.fake.out.clear();
    if (std::string(failing) == "open") {
      openFailure = "Could not find file.";
    } else {
      openFailure.clear();
      db.failAt("update", 1, "Table 'reserve' is locked.");
    }
    run(json);
    EXPECT_EQ(scoped.fake.out.find("WARNING"), std::string::npos) << scoped.fake.out;
    EXPECT_EQ(scoped.fake.out.rfind("<20>SYSTEM ERROR[", 0), 0u) << scoped.fake.out;
  }
}

// The warning when the answer says more pages exist but gives no total that shows how many are
// missing.
std::string morePagesWarning(uint32_t received) {
  return "<14>WARNING: réponse Wix incomplète pour la fenêtre 2024-11-10T08:45:42.804Z : " +
         std::to_string(received) + " commandes reçues, d'autres restent chez Wix\n<15>";
}

TEST_F(ImportRunTest, AnEcommerceAnswerWithANextPageIsWarnedOf) {
  const std::string unpaid =
      orderJson(1, "PENDING", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}});
  struct Case {
    std::string json;
    std::string expected;
  };
  // Only metadata.hasNext equal to true counts; a top-level hasNext, false, null or an empty
  // metadata says nothing. When totalCount exceeds the count received, only the paging warning is
  // printed, but a totalCount met with hasNext still gives this one.
  const std::vector<Case> cases = {
      {R"({"orders":[)" + unpaid + "," + unpaid + R"(],"metadata":{"hasNext":true}})",
       summary(2, 0, 0) + morePagesWarning(2)},
      {R"({"items":[)" + unpaid +
           R"(],"metadata":{"count":1,"hasNext":true,)"
           R"("cursors":{"next":"abc"}}})",
       summary(1, 0, 0) + morePagesWarning(1)},
      {R"({"orders":[],"metadata":{"hasNext":true}})", summary(0, 0, 0) + morePagesWarning(0)},
      // The red line for an answer without a list comes first.
      {R"({"metadata":{"hasNext":true}})",
       summary(4294967295u, 0, 0) + unreadable(200, kNoItems) + morePagesWarning(0)},
      // A total that tells how many are missing says more: one warning.
      {R"({"totalCount":5,"items":[)" + unpaid + R"(],"metadata":{"hasNext":true}})",
       summary(1, 0, 0) + pagingWarning(1, 5)},
      {R"({"totalCount":1,"items":[)" + unpaid + R"(],"metadata":{"hasNext":true}})",
       summary(1, 0, 0) + morePagesWarning(1)},
      // The last page, or nothing said.
      {R"({"orders":[)" + unpaid + R"(],"metadata":{"hasNext":false}})", summary(1, 0, 0)},
      {R"({"orders":[)" + unpaid + R"(],"metadata":{}})", summary(1, 0, 0)},
      {R"({"orders":[)" + unpaid + R"(],"hasNext":true})", summary(1, 0, 0)},
      {R"({"orders":[)" + unpaid + R"(],"metadata":{"hasNext":null}})", summary(1, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json.substr(0, 60));
    scoped.fake.out.clear();
    run(c.json);
    EXPECT_EQ(scoped.fake.out, c.expected);
  }
}

TEST_F(ImportRunTest, OrdersListIsImportedLikeItems) {
  db.addShows(kOctober, {showRow(17, false)});
  const std::string order =
      orderJson(1042, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}});
  // A document with only "orders" is imported like one with "items".
  run(R"({"orders":[)" + order + "]}");
  EXPECT_EQ(scoped.fake.out,
            "<10>INFO:Commande Wix [1042] créée dans Corvala\n<15>" + summary(1, 1, 0));
  ASSERT_EQ(db.reserve.size(), 1u);
  EXPECT_EQ(key(0), "1042 [jean@exemple.fr]");

  // An "items" list, even empty, is the answer: "orders" beside it is not read.
  scoped.fake.out.clear();
  db.reserve.clear();
  // An "items" member, even an empty one, takes precedence, so the order under "orders" is neither
  // counted nor stored.
  run(R"({"items":[],"orders":[)" + order + "]}");
  EXPECT_EQ(scoped.fake.out, summary(0, 0, 0));
  EXPECT_TRUE(db.reserve.empty());
}

// A presence check that answers from a list and records what it is asked
// and told.
struct ListedPresence : PresenceCheck {
  // Records each question as order#group and show, and answers by order number alone, so every
  // group of a listed order counts as present.
  bool isPresent(BoxOfficeDb&, uint32_t order, uint32_t group, int32_t show) override {
    asked.push_back(format("%u#%u show %d", order, group, show));
    return present.count(order) > 0;
  }
  // Records each row it is told was stored.
  void add(const StoredRow& row) override {
    told.push_back(format("%u#%u show %d", row.orderNumber, row.groupIndex, row.showId));
  }
  std::set<uint32_t> present;
  std::vector<std::string> asked, told;
};

TEST_F(ImportRunTest, AGivenPresenceCheckStandsForTheRunsOwn) {
  db.addShows(kOctober, {showRow(17, false)});
  db.addShows(kJanuary, {showRow(18, false)});
  // Only paid orders with exactly one live show that is not past are asked: order 5's single
  // group, then order 7's January group 0 and October group 1. Order 8 is past, order 9 is unpaid
  // and order 10 has no show, so none of them is asked.
  for (const bool dryRunCase : {false, true}) {
    SCOPED_TRACE(dryRunCase);
    dryRun = dryRunCase;
    scoped.fake.out.clear();
    db.calls.clear();
    db.reserve.clear();
    ListedPresence check;
    check.present = {5};
    verbose = true;
    const ImportResult result = run(
        documentJson({
            orderJson(5, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}}),
            orderJson(7, "PAID",
                      {{"30", 1, "Le 12 Octobre à 20H30", "Spectacle Uniquement"},
                       {"30", 1, "Le 5 Janvier à 15H00", "Spectacle Uniquement"}}),
            // Past, unpaid or without a show: never asked.
            orderJson(8, "PAID", {{"30", 1, "Le 1 Novembre à 15H00", "Spectacle Uniquement"}}),
            orderJson(9, "PENDING", {{"30", 1, "Le 5 Janvier à 15H00", "Spectacle Uniquement"}}),
            orderJson(10, "PAID", {{"30", 1, "Le 6 Janvier à 15H00", "Spectacle Uniquement"}}),
        }),
        &check);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.orders, 5);
    EXPECT_EQ(result.counters.created, 2u);
    EXPECT_EQ(result.counters.alreadyPresent, 1u);
    EXPECT_EQ(check.asked, (std::vector<std::string>{"5#0 show 17", "7#0 show 18", "7#1 show 17"}));
    // It is told of the rows stored, never of those a dry run shows.
    const std::vector<std::string> stored = {"7#0 show 18", "7#1 show 17"};
    // The check hears only of rows actually stored, and is told nothing in a dry run.
    EXPECT_EQ(check.told, dryRun ? std::vector<std::string>{} : stored);
    // The table's keys are never read: the check given answers for them.
    EXPECT_EQ(db.count("open " + std::string(schema::kReserveKeyQuery)), 0);
    EXPECT_EQ(db.reserve.size(), dryRun ? 0u : 2u);
    EXPECT_NE(scoped.fake.out.find(
                  "<14>WARNING: la commande Wix [5] existe déja pour Corvala, ignoré\n<15>"),
              std::string::npos)
        << scoped.fake.out;
  }
}

// The line printed for each row a real run stores.
std::string created(uint32_t order) {
  return "<10>INFO:Commande Wix [" + std::to_string(order) + "] créée dans Corvala\n<15>";
}

TEST_F(ImportRunTest, OnePassReadsTheKeysAndEachShowOnceAndFindsItsOwnRows) {
  db.addShows(kOctober, {showRow(17, false)});
  db.addShows(kJanuary, {showRow(18, false), showRow(19, false)});
  const auto october = [](int number) {
    return orderJson(number, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}});
  };
  const auto january = [](int number) {
    return orderJson(number, "PAID", {{"30", 1, "Le 5 Janvier à 15H00", "Spectacle Uniquement"}});
  };
  // A format string; order numbers are filled in with format() where the line is expected.
  const std::string twoShows =
      "<12>ERROR[commande Wix [%u] : plus d'un spectacle trouvé à la date/heure suivante: "
      "#01/05/2025 15:00:00#]\n<15>";
  // Two windows in one pass: the keys and each show are read only once, the January key's two-show
  // error is repeated for every such group without a new query, and the database is opened once
  // per window.
  ImportPass pass = newPass();
  runInPass(pass, documentJson({october(1), january(2), october(3)}));
  EXPECT_EQ(scoped.fake.out,
            created(1) + format(twoShows.c_str(), 2u) + created(3) + summary(3, 2, 0));
  // The next window: order 1, stored by the first, is present; every group
  // without one show still says so.
  scoped.fake.out.clear();
  // Order 1, stored in the first window, is present in the second because the pass's check was
  // told of it, not because the table was read again.
  const ImportResult second =
      runInPass(pass, documentJson({october(1), january(4), october(5), january(6)}));
  EXPECT_EQ(second.counters.created, 1u);
  EXPECT_EQ(second.counters.alreadyPresent, 1u);
  EXPECT_EQ(scoped.fake.out, format(twoShows.c_str(), 4u) + created(5) +
                                 format(twoShows.c_str(), 6u) + summary(4, 1, 1));
  ASSERT_EQ(db.reserve.size(), 3u);
  EXPECT_EQ(key(2), "5 [jean@exemple.fr]");
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveKeyQuery)), 1);
  EXPECT_EQ(db.count("open " + schema::showQuery(kOctober)), 1);
  EXPECT_EQ(db.count("open " + schema::showQuery(kJanuary)), 1);
  EXPECT_EQ(db.openRecordsets, 0);
}

TEST_F(ImportRunTest, AnUnreadablePriceIsReportedOncePerPassAndItsWindowGoesOn) {
  // Makes the price3 cell an unreadable text, so tariff 3 becomes unusable while its name remains.
  FakeRow october = showRow(17, false);
  for (auto& [name, value] : october) {
    if (name == "price3") value = std::string("3.0,00");
  }
  db.addShows(kOctober, {october});
  db.addShows(kJanuary, {showRow(18, false)});
  const auto order = [](int number, const char* seance) {
    return orderJson(number, "PAID", {{"30", 2, seance, "Spectacle Uniquement"}});
  };
  const auto october12 = [&order](int number) { return order(number, "Le 12 Octobre à 20H30"); };
  const auto notFound = [](uint32_t number) {
    return format(
        "<12>ERROR[commande wix [%u] tarif 'Spectacle Uniquement' montant '30' introuvable dans "
        "le spectacle se jouant le: #10/12/2025 20:30:00#]\n<15>",
        number);
  };
  // Stored without seats, as any group whose tariff no show holds.
  const auto withoutSeats = [&notFound](uint32_t number) {
    return notFound(number) + created(number) +
           format(
               "<14>WARNING: commande Wix [%u] enregistrée sans places pour le spectacle 17 : "
               "à compléter dans la billetterie\n<15>",
               number);
  };
  const std::string unreadable =
      "<12>ERROR: spectacle 17 : prix illisible [3.0,00] dans la colonne price3 : ce tarif est "
      "ignoré\n<15>";
  // The unreadable-price line is printed once, when the pass first reads the October show, ahead
  // of order 1's lines. The January order is unaffected.
  ImportPass pass = newPass();
  const ImportResult first =
      runInPass(pass, documentJson({october12(1), order(2, "Le 5 Janvier à 15H00"), october12(3)}));
  EXPECT_FALSE(first.failed);
  EXPECT_EQ(scoped.fake.out,
            unreadable + withoutSeats(1) + created(2) + withoutSeats(3) + summary(3, 3, 0));
  // The pass's next window: the show is known, its price not reported again.
  scoped.fake.out.clear();
  runInPass(pass, documentJson({october12(4)}));
  EXPECT_EQ(scoped.fake.out, withoutSeats(4) + summary(1, 1, 0));
  // The next pass reads the show again, and says so again.
  scoped.fake.out.clear();
  // A new pass reads the show again and repeats the line; order 1 is present from the table, so
  // only order 5 is stored, bringing the table to five rows.
  ImportPass next = newPass();
  runInPass(next, documentJson({october12(1), october12(5)}));
  EXPECT_EQ(scoped.fake.out, unreadable + withoutSeats(5) + summary(2, 1, 1));
  EXPECT_EQ(db.reserve.size(), 5u);
}

TEST_F(ImportRunTest, TheNextPassReadsTheTableAndTheShowsAsTheyStandThen) {
  db.addShows(kOctober, {showRow(17, false)});
  const std::string json = documentJson(
      {orderJson(1042, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}}),
       orderJson(7, "PAID", {{"30", 1, "Le 5 Janvier à 15H00", "Spectacle Uniquement"}})});
  {
    ImportPass pass = newPass();
    runInPass(pass, json);
  }
  ASSERT_EQ(db.reserve.size(), 1u);
  // Between the passes staff delete the row and add the January show.
  db.reserve.clear();
  db.addShows(kJanuary, {showRow(18, false)});
  db.calls.clear();
  scoped.fake.out.clear();
  ImportPass next = newPass();
  runInPass(next, json);
  EXPECT_EQ(scoped.fake.out, created(1042) + created(7) + summary(2, 2, 0));
  ASSERT_EQ(db.reserve.size(), 2u);
  EXPECT_EQ(key(0), "1042 [jean@exemple.fr]");
  EXPECT_EQ(key(1), "7 [jean@exemple.fr]");
  // The keys are read once per pass, after the first show lookup and before the first presence
  // question; January is looked up only when its group comes.
  EXPECT_EQ(openedQueries(), (std::vector<std::string>{"show October", "keys", "reserve",
                                                       "show January", "reserve"}));
}

TEST_F(ImportRunTest, AFailedWindowLeavesThePassToReadTheTableAgain) {
  db.addShows(kOctober, {showRow(17, false)});
  const std::string json = documentJson({
      orderJson(1, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}}),
      orderJson(2, "PAID", {{"30", 1, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}}),
  });
  ImportPass pass = newPass();
  // The second update fails, so order 1 is stored and order 2 is not.
  db.failAt("update", 2, "Table 'reserve' is exclusively locked.");
  EXPECT_TRUE(runInPass(pass, json).failed);
  ASSERT_EQ(db.reserve.size(), 1u);
  // The failed store is not remembered as stored, and what was stored is
  // found in the table: order 2 is written once, order 1 not again.
  scoped.fake.out.clear();
  // The same pass reads the keys again after the failed window, finds order 1 and stores only
  // order 2.
  const ImportResult next = runInPass(pass, json);
  EXPECT_FALSE(next.failed);
  EXPECT_EQ(scoped.fake.out, created(2) + summary(2, 1, 1));
  ASSERT_EQ(db.reserve.size(), 2u);
  EXPECT_EQ(key(1), "2 [jean@exemple.fr]");
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveKeyQuery)), 2);
  // The window after a good one reads nothing again.
  runInPass(pass, json);
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveKeyQuery)), 2);
  EXPECT_EQ(db.reserve.size(), 2u);
}

TEST_F(ImportRunTest, ADryRunPassShowsInEachWindowTheRowsItWouldStore) {
  dryRun = true;
  db.addShows(kOctober, {showRow(17, false)});
  const std::string order =
      orderJson(1042, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}});
  const std::string shown = essai(1042, 17, "tarif 3 x 2", "60.00", "1042 [jean@exemple.fr]");
  ImportPass pass = newPass();
  // Rows shown in a dry run count as present only within their window, so each window shows 1042
  // once and finds its second copy present. The keys and the show are still read only once per
  // pass.
  for (int window = 1; window <= 2; ++window) {
    SCOPED_TRACE(window);
    scoped.fake.out.clear();
    // Within a window the order's second copy finds the row just shown;
    // the next window, like the table, knows nothing of it.
    runInPass(pass, documentJson({order, order}));
    EXPECT_EQ(scoped.fake.out, shown + summary(2, 1, 1));
  }
  EXPECT_TRUE(db.reserve.empty());
  EXPECT_EQ(db.count("open " + std::string(schema::kReserveKeyQuery)), 1);
  EXPECT_EQ(db.count("open " + schema::showQuery(kOctober)), 1);
}

TEST_F(ImportRunTest, ADryRunShowsTheSameWhicheverPresenceCheckIsAsked) {
  dryRun = true;
  db.addShows(kOctober, {showRow(17, false)});
  const std::string order =
      orderJson(1042, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}});
  const std::string shown = essai(1042, 17, "tarif 3 x 2", "60.00", "1042 [jean@exemple.fr]");
  // A given check that reads the table as the pass's own does.
  IndexedPresence given;
  for (const bool ownCheck : {true, false}) {
    SCOPED_TRACE(ownCheck ? "own check" : "given check");
    ImportPass pass = ownCheck ? newPass() : ImportPass(database(), options(), given);
    for (int window = 1; window <= 2; ++window) {
      SCOPED_TRACE(window);
      scoped.fake.out.clear();
      runInPass(pass, documentJson({order, order}));
      EXPECT_EQ(scoped.fake.out, shown + summary(2, 1, 1));
    }
  }
  EXPECT_TRUE(db.reserve.empty());
}

// Rows that cannot be read whole, each named by its first fault: the
// first with a text for its show, whose key still holds its group; then keys
// that a wrapping read took for orders 2 and 3.
FakeRow partlyReadRow(const char* key, FieldValue show) {
  // A reserve row carrying only a key and a show id; the fake serves it to the key read as it
  // stands.
  return {{"extranalcreated", std::string(key)}, {"showid", std::move(show)}};
}
// The expected warnings in the table's row order, each naming its first fault. The last seeded
// row, keyed "12 [x]", reads whole and is never named.
const char* const kPartlyRead =
    "<14>WARNING: une ligne de reserve est lue en partie (clé [1 [jean@exemple.fr]]) : showid "
    "illisible\n<15>"
    "<14>WARNING: une ligne de reserve est lue en partie (clé [4294967298 [x]]) : numéro de "
    "commande hors limites\n<15>"
    "<14>WARNING: une ligne de reserve est lue en partie (clé [3#4294967296 [x]]) : numéro de "
    "groupe hors limites\n<15>"
    "<14>WARNING: une ligne de reserve est lue en partie (clé [-1#-1 [x]]) : showid "
    "illisible\n<15>";

TEST_F(ImportRunTest, RowsReadInPartAreNamedOnceAndTheWindowGoesOn) {
  db.addShows(kOctober, {showRow(17, false)});
  const auto october = [](int number) {
    return orderJson(number, "PAID", {{"30", 2, "Le 12 Octobre à 20H30", "Spectacle Uniquement"}});
  };
  const std::string json = documentJson({october(1), october(2), october(3)});
  const std::string presentLine =
      "<14>WARNING: la commande Wix [1] existe déja pour Corvala, ignoré\n<15>";
  // Every combination of verbose and dry run starts from the same five table rows and an empty
  // shared set of named rows.
  for (const bool verboseCase : {false, true}) {
    for (const bool dryRunCase : {false, true}) {
      SCOPED_TRACE(std::string(verboseCase ? "verbose" : "quiet") +
                   (dryRunCase ? ", dry run" : ", real run"));
      verbose = verboseCase;
      dryRun = dryRunCase;
      db.reserve = {partlyReadRow("1 [jean@exemple.fr]", std::string("abc")),
                    partlyReadRow("4294967298 [x]", int32_t{17}),
                    partlyReadRow("3#4294967296 [x]", int32_t{17}),
                    partlyReadRow("-1#-1 [x]", std::string("")),
                    partlyReadRow("12 [x]", int32_t{17})};
      std::set<PartlyReadRow> named;
      namedPartlyRead = &named;
      // Each pass of the program reads the table; the rows are named in its
      // first only, in every mode, before the lines of the group that had
      // the table read.
      for (int passNumber = 1; passNumber <= 2; ++passNumber) {
        SCOPED_TRACE(passNumber);
        scoped.fake.out.clear();
        ImportPass pass = newPass();
        const ImportResult result = runInPass(pass, json);
        EXPECT_FALSE(result.failed);
        // In a real run the second pass finds orders 2 and 3 stored by the first, so all three
        // orders are present. In a dry run the table is unchanged, so the counts repeat.
        const bool stored = passNumber == 2 && !dryRun;
        EXPECT_EQ(result.counters.created, stored ? 0u : 2u);
        EXPECT_EQ(result.counters.alreadyPresent, stored ? 3u : 1u);
        const std::string& out = scoped.fake.out;
        const size_t warnings = out.find(kPartlyRead);
        EXPECT_EQ(warnings != std::string::npos, passNumber == 1) << out;
        // After the block no further partly-read line may appear, so each row is named once even
        // though the read continues.
        const size_t after =
            warnings == std::string::npos ? 0 : warnings + std::string(kPartlyRead).size();
        EXPECT_EQ(out.find("une ligne de reserve", after), std::string::npos) << out;
        // Quiet mode: the warnings lead the output. Order 1 is present through its partly read
        // row's key, and orders 2 and 3 are stored or shown.
        if (passNumber == 1 && !verbose) {
          const std::string rows =
              dryRun ? essai(2, 17, "tarif 3 x 2", "60.00", "2 [jean@exemple.fr]") +
                           essai(3, 17, "tarif 3 x 2", "60.00", "3 [jean@exemple.fr]")
                     : created(2) + created(3);
          EXPECT_EQ(out, kPartlyRead + rows + summary(3, 2, 1));
        }
        // Verbose mode: order 1's trace comes first, then the warnings, directly followed by its
        // present line. The table is read when order 1's group is first asked of the check.
        if (passNumber == 1 && verbose) {
          EXPECT_LT(out.find("Traitement de la commande Wix 1\n"), warnings);
          EXPECT_EQ(out.find(kPartlyRead + presentLine), warnings) << out;
        }
      }
      // A real run adds two rows per mode pass pair (orders 2 and 3); a dry run adds none.
      EXPECT_EQ(db.reserve.size(), dryRun ? 5u : 7u);
    }
  }
  // Without a set that outlives it, a pass names them for itself.
  namedPartlyRead = nullptr;
  // Each new pass names the rows again, since nothing outlives the pass.
  for (int passNumber = 1; passNumber <= 2; ++passNumber) {
    scoped.fake.out.clear();
    ImportPass pass = newPass();
    runInPass(pass, json);
    EXPECT_NE(scoped.fake.out.find(kPartlyRead), std::string::npos) << passNumber;
  }
}

}  // namespace
}  // namespace orbiloge
