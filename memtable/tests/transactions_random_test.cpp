// Random edits, deletes and inserts inside randomly nested transactions,
// judged by a plain model: a stack of snapshots of the rows, one pushed per
// StartTransaction, dropped by Commit and restored by Rollback. At the end
// the delta handler's verdicts are judged against the rows at the start.
// PARVANE_TX_RANDOM_ROUNDS sets the number of random runs (default 20).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "memtable/memtable.h"
#include "memtable/tests/tabletest.h"

namespace parvane::memtable {
namespace {

struct ModelRow {
  int n = 0;
  bool edited = false;  // changed since the start, through committed levels
};
using Model = std::map<std::string, ModelRow>;

std::string shown(const Model& model) {
  std::string rows;
  for (const auto& [id, row] : model) {
    if (!rows.empty()) rows += ' ';
    rows += id + '=' + std::to_string(row.n);
  }
  return rows;
}

class VerdictHandler : public NotingDeltaHandler {
 public:
  std::map<std::string, std::string> verdicts;  // by ID; "unm" for records that never were stay unnamed
  int neverWere = 0;
  const Model* start = nullptr;
  const Model* now = nullptr;

 private:
  void Note(const std::string& verdict) override {
    const std::string id = NewValue("ID").AsString();
    if (!start->contains(id) && !now->contains(id)) {
      // Inserted and deleted again: no change at all.
      EXPECT_EQ(verdict, "unm") << id;
      ++neverWere;
      return;
    }
    verdicts[id] = verdict;
  }
};

int rounds() {
  const char* text = std::getenv("PARVANE_TX_RANDOM_ROUNDS");
  return text ? std::max(1, std::atoi(text)) : 20;
}

// Run through one table, or through two tables sharing a store (each step
// through either; both must show the model).
class TransactionsRandomTest : public ::testing::TestWithParam<bool> {};

TEST_P(TransactionsRandomTest, NestedCommitsAndRollbacksMatchTheModel) {
  const bool shared = GetParam();
  for (int round = 0; round < rounds(); ++round) {
    SCOPED_TRACE("seed " + std::to_string(round));
    std::mt19937 random(static_cast<unsigned>(round));
    TjexMemTable owner, other;
    DefineIdN(owner);
    for (TjexMemTable* t : {&owner, &other}) {
      t->IndexDefs().Add("BYID", "ID", classlib::ixUnique);
      t->SetIndexFieldNames("ID");
    }
    if (shared) {
      other.SetAttachedTo(&owner);
      other.Open();
    }
    owner.Open();
    std::vector<TjexMemTable*> tables{&owner};
    if (shared) tables.push_back(&other);
    auto pick = [&]() -> TjexMemTable& {
      return *tables[std::uniform_int_distribution<std::size_t>(0, tables.size() - 1)(random)];
    };
    Model model;
    int nextId = 0;
    auto newId = [&] {
      char id[8];
      std::snprintf(id, sizeof id, "k%04d", nextId++);
      return std::string(id);
    };
    for (int i = 0; i < 8; ++i) {
      const std::string id = newId();
      AddRow(owner, id, i);
      model[id] = {i, false};
    }
    const Model start = model;
    owner.SetEnableVersioning(true);
    owner.SetVersioningMode(TjexVersioningMode::mtvmAllSinceCheckPoint);
    std::vector<Model> saved;
    auto anyId = [&] {
      auto it = model.begin();
      std::advance(it, std::uniform_int_distribution<std::size_t>(0, model.size() - 1)(random));
      return it->first;
    };
    for (int step = 0; step < 120; ++step) {
      const int action = std::uniform_int_distribution(0, 9)(random);
      TjexMemTable& table = pick();
      if (action <= 1 && saved.size() < 4) {
        table.StartTransaction();
        saved.push_back(model);
      } else if (action == 2 && !saved.empty()) {
        table.Commit();
        saved.pop_back();
      } else if (action == 3 && !saved.empty()) {
        table.Rollback();
        model = saved.back();
        saved.pop_back();
      } else if (action <= 5 || model.empty()) {
        const std::string id = newId();
        const int n = std::uniform_int_distribution(0, 999)(random);
        AddRow(table, id, n);
        model[id] = {n, false};
      } else if (action <= 7) {
        const std::string id = anyId();
        const int n = std::uniform_int_distribution(0, 999)(random);
        ASSERT_TRUE(table.Locate("ID", classlib::Variant(id), 0));
        table.Edit();
        table.FieldByName("N")->SetAsInteger(n);
        table.Post();
        model[id].n = n;
        model[id].edited = true;
      } else {
        const std::string id = anyId();
        ASSERT_TRUE(table.Locate("ID", classlib::Variant(id), 0));
        table.Delete();
        model.erase(id);
      }
      for (TjexMemTable* t : tables) {
        ASSERT_EQ(ShownRows(*t), shown(model)) << "step " << step << " action " << action;
        ASSERT_EQ(t->RecordCount(), static_cast<int>(model.size()));
      }
    }
    while (!saved.empty()) {
      owner.Commit();
      saved.pop_back();
    }
    ASSERT_EQ(ShownRows(owner), shown(model));

    VerdictHandler handler;
    handler.start = &start;
    handler.now = &model;
    owner.SetDeltaHandler(&handler);
    handler.ResolveChanges();
    std::map<std::string, std::string> expected;
    for (const auto& [id, row] : model) {
      expected[id] = !start.contains(id) ? "ins" : (row.edited ? "mod" : "unm");
    }
    for (const auto& [id, row] : start) {
      if (!model.contains(id)) expected[id] = "del";
    }
    EXPECT_EQ(handler.verdicts, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(OneOrTwoTables, TransactionsRandomTest, ::testing::Bool());

}  // namespace
}  // namespace parvane::memtable
