// The encoder's choice of a row filter per line, and the lines it works on:
// the packed line, the previous line and one candidate per allowed filter.
// Both the single-stream and the segmented encoder choose through this, so
// they write the same filtered data.
#pragma once

#include <cstdint>

namespace lumivane {

// Builds the filtered candidates of raw for the filters in the mask
// (kRowFilter* bits) into candidates[type], copies raw into candidates[0]
// (the None candidate, and the previous line of the next line; it must hold
// the previous line on entry), and returns the chosen filter type: the only
// one of a single-filter mask, otherwise the candidate with the highest
// RepeatScore, the lowest type on a tie.
std::uint8_t ChooseRowFilter(std::uint8_t filters, const std::uint8_t* raw, std::uint8_t* const candidates[5],
                             std::int32_t lineBytes, std::int32_t stride);

// The lines of one encoder (of one thread): allocated once for lines of up
// to lineBytes, the raw line and the previous line zeroed, and a candidate
// line only for each filter of the set.
class TFilterLines {
public:
    TFilterLines(std::int32_t lineBytes, std::uint8_t filters);
    ~TFilterLines();
    TFilterLines(const TFilterLines&) = delete;
    TFilterLines& operator=(const TFilterLines&) = delete;

    // Where the packer writes the line.
    std::uint8_t* RawLine() const { return FRaw; }
    // The unfiltered line above: zeroed at the start of an image or a pass,
    // or packed there by a caller that starts in the middle.
    std::uint8_t* PreviousLine() const { return FCandidates[0]; }
    void ClearPreviousLine(std::int32_t lineBytes);

    // Filters the raw line of lineBytes bytes with the filters of the set
    // and returns the chosen type (ChooseRowFilter); the raw line becomes the
    // previous line of the next.
    std::uint8_t PickRowFilter(std::int32_t lineBytes, std::int32_t stride) {
        return ChooseRowFilter(FFilters, FRaw, FCandidates, lineBytes, stride);
    }
    // The filtered line of a type after PickRowFilter; null for a filter
    // outside the set.
    const std::uint8_t* Candidate(std::uint8_t type) const { return FCandidates[type]; }

private:
    void Release();

    std::uint8_t FFilters;
    std::uint8_t* FRaw = nullptr;
    std::uint8_t* FCandidates[5] = {};
};

}  // namespace lumivane
