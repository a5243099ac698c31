// Factory programs: creation, the program-change parameter and the program selection.
#include "arvexo/engine/programs.h"

#include <limits>

#include "arvexo/core/codes.h"
#include "arvexo/framework/param/builder.h"
#include "arvexo/framework/param/casefold.h"
#include "arvexo/framework/param/registry.h"

namespace arvexo::engine {

// ---- names ----

ProgramNames::ProgramNames(std::vector<std::string> initial) {
  published_.push_back(std::make_unique<const std::vector<std::string>>(std::move(initial)));
  current_.store(published_.back().get());
}

ProgramNames::~ProgramNames() = default;

bool ProgramNames::replace(std::vector<std::string> names) {
  std::lock_guard lock(writersMu_);
  if (*current_.load() == names) return false;
  published_.push_back(std::make_unique<const std::vector<std::string>>(std::move(names)));
  current_.store(published_.back().get());
  return true;
}

namespace {

constexpr const char* kUnknownProgram = "Unknown";

// The name at a plain value truncated to an index, "Unknown" outside the list.
std::string NameAt(const std::vector<std::string>& names, double plain) {
  const double index = std::trunc(plain);
  // NaN fails both tests.
  if (!(index >= 0) || !(index < static_cast<double>(names.size()))) return kUnknownProgram;
  return names[static_cast<size_t>(index)];
}

// Re-reads the provider's list and publishes its names when they are usable and new.
// Returns true when the names changed.
bool RefreshNames(ProgramNames& names, const framework::FactoryProgramList& original,
                  framework::FactoryProgramProvider& provider) {
  framework::FactoryProgramList fresh = provider.FactoryPrograms();
  if (fresh.ID != original.ID || fresh.ParameterID != original.ParameterID) return false;
  if (fresh.Names.size() != original.Names.size()) return false;
  for (const auto& n : fresh.Names) {
    if (n.empty()) return false;
  }
  return names.replace(std::move(fresh.Names));
}

}  // namespace

// ---- selection ----

bool FactoryPrograms::ProgramIndex(double normalized, int32_t& index) const noexcept {
  if (!std::isfinite(normalized)) return false;
  // Denormalize clamps to the list's range, 0 ... count - 1, which fits in 31 bits.
  index = static_cast<int32_t>(std::trunc(parameter->Denormalize(normalized)));
  return true;
}

void FactoryPrograms::ApplyProgram(int32_t index) {
  const auto current = static_cast<int32_t>(std::trunc(parameter->GetPlain()));
  if (index == current) return;
  apply(index);
  parameter->SetPlain(static_cast<double>(index));
}

Error FactoryPrograms::SelectFromController(Instance&, double value) {
  int32_t index = 0;
  if (!ProgramIndex(value, index)) return arvexo::ErrInvalidArgument;
  int32_t seen = selection.load();
  int32_t next;
  do {
    // While processing the newest selection waits for the next block; otherwise any
    // stale pending selection is dropped and this one applies now.
    next = (seen & kProcessingBit) ? (kProcessingBit | (index + 1)) : 0;
  } while (!selection.compare_exchange_weak(seen, next));
  if (!(seen & kProcessingBit)) ApplyProgram(index);
  return Error();
}

void FactoryPrograms::ApplyPendingSelection(int32_t seen) {
  int32_t expected = seen;
  // A failed swap means a newer selection arrived; it stays for the next block.
  if (!selection.compare_exchange_strong(expected, seen & kProcessingBit)) return;
  ApplyProgram((seen & kPendingMask) - 1);
}

void FactoryPrograms::DropPendingSelection(int32_t seen) noexcept {
  int32_t expected = seen;
  selection.compare_exchange_strong(expected, seen & kProcessingBit);
}

void FactoryPrograms::ApplyProgramChange(double normalized) {
  int32_t index = 0;
  if (ProgramIndex(normalized, index)) ApplyProgram(index);
}

void FactoryPrograms::SetProcessingState(bool processing) noexcept {
  if (processing) {
    selection.fetch_or(kProcessingBit);
  } else {
    selection.fetch_and(kPendingMask);
  }
}

void FactoryPrograms::StateLoaded() {
  selection.fetch_and(kProcessingBit);
  if (refresh) refresh();
}

std::string FactoryPrograms::ProgramName(int32_t index) const {
  const auto& current = names->current();
  if (index < 0 || static_cast<size_t>(index) >= current.size()) return kUnknownProgram;
  return current[static_cast<size_t>(index)];
}

// ---- creation ----

Result<std::unique_ptr<FactoryPrograms>> NewFactoryPrograms(
    framework::FactoryProgramProvider& provider, param::Registry* registry) {
  framework::FactoryProgramList list = provider.FactoryPrograms();
  const size_t count = list.Names.size();
  if (!registry || list.ID < 0 || list.Name.empty() ||
      count > static_cast<size_t>(std::numeric_limits<int32_t>::max()) || list.DefaultIndex < 0 ||
      static_cast<size_t>(list.DefaultIndex) >= count) {
    return Errorf("invalid factory program list: %w", arvexo::ErrInvalidArgument);
  }
  std::vector<param::ChoiceOption> options;
  options.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (list.Names[i].empty()) {
      return Errorf("empty name for factory program %d: %w", i, arvexo::ErrInvalidArgument);
    }
    options.push_back({static_cast<double>(i), list.Names[i], {}});
  }

  auto programs = std::make_unique<FactoryPrograms>();
  // Validation findings (a single program has an empty range) are not reported.
  programs->parameter = param::Choice(list.ParameterID, "Program", std::move(options))
                            .Default(static_cast<double>(list.DefaultIndex))
                            .AddFlags(param::kIsProgramChange)
                            .Build();
  if (auto err = registry->Add(programs->parameter); err) {
    return Errorf("register factory program parameter: %w", err);
  }
  programs->names = std::make_shared<ProgramNames>(list.Names);
  programs->apply = [&provider](int32_t index) { provider.ApplyFactoryProgram(index); };
  programs->list = std::move(list);
  return programs;
}

void WatchNames(FactoryPrograms& programs, framework::ProgramListChangeProcessor& processor,
                std::function<void(int32_t)> notify) {
  // The callbacks share the name store, not the programs object, so a late call from the
  // processor never reaches freed state.
  std::shared_ptr<ProgramNames> names = programs.names;
  programs.parameter->SetFormatter(
      [names](double plain) { return NameAt(names->current(), plain); },
      [names](std::string_view text) -> Result<double> {
        const auto& current = names->current();
        for (size_t i = 0; i < current.size(); ++i) {
          if (param::EqualFold(current[i], text)) return static_cast<double>(i);
        }
        return Errorf("%w: %s", param::ErrUnknownOption, text);
      });

  framework::FactoryProgramList original = programs.list;
  auto* provider = static_cast<framework::FactoryProgramProvider*>(&processor);
  programs.refresh = [names, original = std::move(original), provider, notify = std::move(notify)] {
    if (RefreshNames(*names, original, *provider) && notify) notify(original.ID);
  };
  processor.SetProgramListChangeNotifier(programs.refresh);
}

}  // namespace arvexo::engine
