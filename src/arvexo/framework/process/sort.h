// A stable sort that works in place: no extra memory, so the audio thread can order a
// block's parameter changes without allocating.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

namespace arvexo::process {

namespace detail {

// Merges the sorted runs [first, middle) and [middle, last) in place by rotations. Ties
// keep the first run's elements in front. Each level splits the longer run at its middle
// and finds the matching cut in the other run by binary search.
template <typename It, typename Less>
void mergeInPlace(It first, It middle, It last, Less& less) {
  for (;;) {
    const auto len1 = middle - first;
    const auto len2 = last - middle;
    if (len1 == 0 || len2 == 0) return;
    if (!less(*middle, *(middle - 1))) return;  // already in order: common for host queues
    if (len1 + len2 == 2) {
      if (less(*middle, *first)) std::iter_swap(first, middle);
      return;
    }
    It cut1, cut2;
    if (len1 >= len2) {
      cut1 = first + len1 / 2;
      // Elements of the second run that are strictly smaller move in front of cut1.
      cut2 = std::lower_bound(middle, last, *cut1, less);
    } else {
      cut2 = middle + len2 / 2;
      // Elements of the first run that are not greater stay in front of cut2.
      cut1 = std::upper_bound(first, middle, *cut2, less);
    }
    It newMiddle = std::rotate(cut1, middle, cut2);
    // Recurse into the smaller side, loop on the larger one: the depth stays logarithmic.
    if ((cut1 - first) + (newMiddle - cut1) < (cut2 - newMiddle) + (last - cut2)) {
      mergeInPlace(first, cut1, newMiddle, less);
      first = newMiddle;
      middle = cut2;
    } else {
      mergeInPlace(newMiddle, cut2, last, less);
      last = newMiddle;
      middle = cut1;
    }
  }
}

}  // namespace detail

// Sorts items by less, keeping the order of equal items. Allocation-free: insertion sort
// of short runs, then pairwise in-place merges of doubling width (O(n log² n)). Input
// that is already in order costs one pass.
// [any thread] no allocation, no lock
template <typename T, typename Less>
void StableSort(std::span<T> items, Less less) {
  const size_t n = items.size();
  if (n < 2) return;
  if (std::is_sorted(items.begin(), items.end(), less)) return;

  constexpr size_t kRun = 16;
  for (size_t lo = 0; lo < n; lo += kRun) {
    const size_t hi = std::min(lo + kRun, n);
    for (size_t i = lo + 1; i < hi; ++i) {
      for (size_t j = i; j > lo && less(items[j], items[j - 1]); --j) {
        std::swap(items[j], items[j - 1]);
      }
    }
  }
  for (size_t width = kRun; width < n; width *= 2) {
    for (size_t lo = 0; lo + width < n; lo += 2 * width) {
      const size_t mid = lo + width;
      const size_t hi = std::min(lo + 2 * width, n);
      detail::mergeInPlace(items.begin() + lo, items.begin() + mid, items.begin() + hi, less);
    }
  }
}

}  // namespace arvexo::process
