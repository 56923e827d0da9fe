// A straight walk over the cards; headers are short, and the first card of
// a keyword counts, as the FITS reader takes it.
#include "tools/kestrova_tool/fits_cards.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr size_t CARD = 80;  // header card

}  // namespace

std::optional<std::string> card_value(const std::string& cards, const std::string& key) {
  if (key.empty() || key.size() > 8) return std::nullopt;
  std::string padded = key + std::string(8 - key.size(), ' ');
  for (size_t at = 0; at + CARD <= cards.size(); at += CARD) {
    if (cards.compare(at, 8, padded) != 0 || cards.compare(at + 8, 2, "= ") != 0) continue;
    std::string field = cards.substr(at + 10, CARD - 10), value;
    size_t i = field.find_first_not_of(' ');
    if (i == std::string::npos) return std::nullopt;
    if (field[i] == '\'') {
      for (++i; i < field.size(); ++i) {
        if (field[i] == '\'' && (i + 1 >= field.size() || field[i + 1] != '\'')) break;
        if (field[i] == '\'') ++i;
        value.push_back(field[i]);
      }
    } else {
      value = field.substr(
          i, field.find('/', i) == std::string::npos ? std::string::npos : field.find('/', i) - i);
    }
    value.erase(value.find_last_not_of(' ') + 1);
    return value;
  }
  return std::nullopt;
}

std::optional<double> card_real(const std::string& cards, const std::string& key) {
  std::optional<std::string> text = card_value(cards, key);
  if (!text || text->empty()) return std::nullopt;
  for (char& c : *text)
    if (c == 'D' || c == 'd') c = 'E';
  char* end = nullptr;
  double value = std::strtod(text->c_str(), &end);
  if (end == text->c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}
