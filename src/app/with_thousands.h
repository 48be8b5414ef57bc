// Counts for people to read, shared by the game's replay messages and the
// score board's client and verifier. Header only: the submitting client
// links neither the game nor the sessions library.
#pragma once

#include <string>

namespace orvenhal {

// "1,234,567": a count with its thousands separated by commas.
inline std::string WithThousands(unsigned long long count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) text += ',';
        text += digits[k];
    }
    return text;
}

}  // namespace orvenhal
