// An in-memory BoxOfficeDb for unit tests. It answers fixed rows per query
// text, keeps a reserve table that appended rows join, records every call in
// order, and can fail any one operation with a DbError, as an engine would.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/box_office_db.h"
#include "platform/schema.h"

namespace orbiloge {

// One row: its columns in the order they were given or set.
using FakeRow = std::vector<std::pair<std::string, FieldValue>>;

class FakeBoxOfficeDb : public BoxOfficeDb {
 public:
  // Rows answered for an exact query text (the show queries).
  std::map<std::string, std::vector<FakeRow>> answers;
  // The reserve table: read by the reserve and key queries; rows stored by
  // update() are appended to it.
  std::vector<FakeRow> reserve;
  // Every call, in order: "open <query>", "isEOF", "moveNext", "get <column>",
  // "addNew", "set <column>", "update", "rs.close", "close".
  std::vector<std::string> calls;
  int openRecordsets = 0;
  bool closed = false;
  // What columnLimits answers for reserve; by default no sizes, as SQLite.
  ColumnLimits reserveLimits;

  // Makes the `occurrence`-th call (1-based) whose log entry begins with
  // `operation` throw DbError(message) instead of doing its work.
  void failAt(std::string operation, int occurrence = 1, std::string message = "engine failure") {
    failOperation_ = std::move(operation);
    failOccurrence_ = occurrence;
    failMessage_ = std::move(message);
    failure_ = nullptr;
  }
  // The same, throwing `failure` instead (a container's or memory failure).
  void failAt(std::string operation, int occurrence, std::exception_ptr failure) {
    failOperation_ = std::move(operation);
    failOccurrence_ = occurrence;
    failure_ = std::move(failure);
  }

  // How many logged calls begin with `prefix`.
  int count(std::string_view prefix) const {
    int n = 0;
    for (const std::string& call : calls) {
      if (call.compare(0, prefix.size(), prefix) == 0) ++n;
    }
    return n;
  }

  // Records `call` and throws when it is the one chosen to fail.
  void record(std::string call) {
    calls.push_back(call);
    if (!failOperation_.empty() && call.compare(0, failOperation_.size(), failOperation_) == 0 &&
        --failOccurrence_ == 0) {
      failOperation_.clear();
      if (failure_) std::rethrow_exception(failure_);
      throw DbError(failMessage_);
    }
  }

  std::unique_ptr<Recordset> openDynaset(const std::string& query) override;
  ColumnLimits columnLimits(const std::string& table) override {
    return table == "reserve" ? reserveLimits : ColumnLimits{};
  }
  // A transaction keeps the size of the reserve table at its beginning;
  // rollback cuts the rows appended since.
  void beginTransaction() override {
    record("begin");
    if (transactionStart_) throw DbError("a transaction is already open");
    transactionStart_ = reserve.size();
  }
  void rollback() override {
    record("rollback");
    if (!transactionStart_) throw DbError("no transaction is open");
    rolledBack.assign(reserve.begin() + static_cast<std::ptrdiff_t>(*transactionStart_),
                      reserve.end());
    reserve.resize(*transactionStart_);
    transactionStart_.reset();
  }
  // The rows the last rollback dropped.
  std::vector<FakeRow> rolledBack;
  // What an engine does to a transaction left open when its connection
  // goes: its rows are dropped. Not logged as a call.
  void dropOpenTransaction() {
    if (transactionStart_) reserve.resize(*transactionStart_);
    transactionStart_.reset();
  }
  void close() override {
    record("close");
    closed = true;
  }
  std::string description() const override { return "fake"; }

  // Called when the connection a run was given is destroyed (see
  // FakeDbHandle), with the recordsets still open at that moment.
  std::function<void(int openRecordsets)> onRelease;

 private:
  std::string failOperation_;
  int failOccurrence_ = 0;
  std::string failMessage_;
  std::exception_ptr failure_;
  std::optional<size_t> transactionStart_;
};

class FakeRecordset : public Recordset {
 public:
  FakeRecordset(FakeBoxOfficeDb& db, std::vector<FakeRow> rows, bool appendsToReserve)
      : db_(db), rows_(std::move(rows)), appendsToReserve_(appendsToReserve) {
    ++db_.openRecordsets;
  }
  ~FakeRecordset() override {
    if (open_) --db_.openRecordsets;
  }

  bool isEOF() override {
    db_.record("isEOF");
    return position_ >= rows_.size();
  }
  void moveNext() override {
    db_.record("moveNext");
    if (position_ >= rows_.size()) throw DbError("no current row");
    ++position_;
  }
  FieldValue getField(std::string_view column) override {
    db_.record("get " + std::string(column));
    if (position_ >= rows_.size()) throw DbError("no current row");
    for (const auto& [name, value] : rows_[position_]) {
      if (name == column) return value;
    }
    throw DbError("Item not found in this collection: " + std::string(column));
  }
  void addNew() override {
    db_.record("addNew");
    if (!appendsToReserve_) throw DbError("not updatable");
    adding_ = true;
    newRow_.clear();
  }
  void setField(std::string_view column, const FieldValue& value) override {
    db_.record("set " + std::string(column));
    if (!adding_) throw DbError("no row begun");
    newRow_.emplace_back(std::string(column), value);
  }
  void update() override {
    db_.record("update");
    if (!adding_) throw DbError("no row begun");
    db_.reserve.push_back(newRow_);
    adding_ = false;
  }
  void close() override {
    db_.record("rs.close");
    if (open_) {
      open_ = false;
      --db_.openRecordsets;
    }
  }

 private:
  FakeBoxOfficeDb& db_;
  std::vector<FakeRow> rows_;
  bool appendsToReserve_;
  size_t position_ = 0;
  bool open_ = true;
  bool adding_ = false;
  FakeRow newRow_;
};

inline std::unique_ptr<Recordset> FakeBoxOfficeDb::openDynaset(const std::string& query) {
  record("open " + query);
  if (query == schema::kReserveQuery) {
    return std::make_unique<FakeRecordset>(*this, reserve, true);
  }
  if (query == schema::kReserveKeyQuery) {
    std::vector<FakeRow> keys;
    for (const FakeRow& row : reserve) {
      FieldValue key;
      FieldValue show;
      for (const auto& [name, value] : row) {
        if (name == "extranalcreated") key = value;
        if (name == "showid") show = value;
      }
      keys.push_back({{"extranalcreated", key}, {"showid", show}});
    }
    return std::make_unique<FakeRecordset>(*this, std::move(keys), false);
  }
  auto it = answers.find(query);
  if (it == answers.end())
    return std::make_unique<FakeRecordset>(*this, std::vector<FakeRow>{}, false);
  return std::make_unique<FakeRecordset>(*this, it->second, false);
}

// The connection handed to an import run: forwards to a FakeBoxOfficeDb that
// the test owns and so can inspect after the run, and reports its own
// destruction.
class FakeDbHandle : public BoxOfficeDb {
 public:
  explicit FakeDbHandle(FakeBoxOfficeDb& db) : db_(db) {}
  ~FakeDbHandle() override {
    db_.dropOpenTransaction();
    if (db_.onRelease) db_.onRelease(db_.openRecordsets);
  }
  std::unique_ptr<Recordset> openDynaset(const std::string& query) override {
    return db_.openDynaset(query);
  }
  ColumnLimits columnLimits(const std::string& table) override { return db_.columnLimits(table); }
  void beginTransaction() override { db_.beginTransaction(); }
  void rollback() override { db_.rollback(); }
  void close() override { db_.close(); }
  std::string description() const override { return db_.description(); }

 private:
  FakeBoxOfficeDb& db_;
};

}  // namespace orbiloge
