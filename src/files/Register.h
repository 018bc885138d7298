// What the program remembers between runs: the nine most recently opened files and the
// directory last used, kept in the user's settings (QSettings "QUOR"/"Simulated Annealing").
#pragma once

#include <array>
#include <functional>
#include <QString>

namespace sa {

class TOptionsClass {
 public:
  static constexpr int SlotCount = 9;
  // Told about each Reopen menu item to append, in order.
  using TAddMenuItem = std::function<void(const QString& path)>;

  // Loads the options at once (LoadOptions); saves them when destroyed (SaveOptions).
  explicit TOptionsClass(TAddMenuItem addMenuItem);
  ~TOptionsClass();

  void LoadOptions();
  void SaveOptions();
  void AddRecentFile(const QString& fileName);
  // The first slot equal to fileName ignoring case, or -1.
  int FindRecentFile(const QString& fileName) const;

  std::array<QString, SlotCount> LastFile;
  QString LastOpenDir;

 private:
  TAddMenuItem addMenuItem_;
};

}  // namespace sa
