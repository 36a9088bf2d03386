// The benchmark's data, not timed: a plan of shows and paid orders drawn from
// a seeded generator, the shop's answer for the plan, and a box-office
// database holding the plan's shows among `rows` reserve rows. The same seed
// gives the same plan, answer and database on the same day (the shows are
// placed relative to today).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orbiloge::bench {

inline constexpr const char* kFirstNames[] = {
    "Camille", "Élodie", "Jeanne", "Paul",    "Lucas", "Chloé", "Hugo",  "Léa",    "Nathan",
    "Manon",   "Louis",  "Inès",   "Gabriel", "Zoé",   "Jules", "Sarah", "Arthur", "Emma"};
inline constexpr const char* kLastNames[] = {
    "Moreau",  "Garnier", "Dupont", "Martin", "Lefèvre",   "Bernard",
    "Durand",  "Petit",   "Roux",   "Girard", "Bonnet",    "Fontaine",
    "Mercier", "Lambert", "Faure",  "André",  "Chevalier", "Muller"};

struct Show {
  int32_t id = 0;
  std::string label;   // "Le 12 Octobre à 20H30"
  std::string key;     // "#10/12/2025 20:30:00#", which orders the groups
  std::string stored;  // "2025-10-12 20:30:00"
};

// A package the shop sells, as its option text and unit price.
struct Package {
  const char* name;
  int price;
};
inline constexpr Package kPackages[] = {{"Spectacle Uniquement", 25},
                                        {"Spectacle Uniquement", 18},
                                        {"Repas + Spectacle", 45},
                                        {"Enfant - 12 Ans", 12}};

struct Item {
  int show;     // index into the future shows
  int package;  // index into kPackages
  int quantity;
};

struct Order {
  uint32_t number = 0;
  std::string firstName, lastName, phone, email;
  std::vector<Item> items;
  std::vector<int> groupShows;  // distinct shows in group order
};

struct Plan {
  std::vector<Show> shows;      // in the future, the orders' performances
  std::vector<Show> pastShows;  // what older reservations point at
  std::vector<Order> orders;
  std::vector<std::string> presentKeys;  // rows stored before the run for the orders
  std::string createdStamp;              // "_dateCreated" of every order
};

// The stored key of a group, as the program writes it: "order [email]" for
// group 0, "order#group [email]" for the others.
std::string keyOf(uint32_t order, uint32_t group, const std::string& email);

// An e-mail address made of the ASCII letters of the names and `n`.
std::string emailOf(const std::string& first, const std::string& last, uint64_t n);

// `orderCount` paid orders for six future shows, about a third of them
// already stored in an earlier window (some under keys written by hand).
Plan makePlan(uint32_t orderCount, std::mt19937_64& rng);

// The shop's answer (one page, every order paid) for the plan, as JSON text.
std::string makeDocument(const Plan& plan);

// Replaces `path` with a box-office database made by the schema at
// `schemaPath`, holding the plan's shows and `rows` reserve rows, the plan's
// present keys scattered among them.
void makeDatabase(const std::string& schemaPath, const std::string& path, const Plan& plan,
                  uint64_t rows, std::mt19937_64& rng);

}  // namespace orbiloge::bench
