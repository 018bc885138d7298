// What the program remembers between runs: the nine most recently opened files and the
// directory last used, kept in the user's settings (QSettings "QUOR"/"Simulated Annealing").
#pragma once

#include <QString>
#include <array>
#include <functional>

namespace sa {

class TOptionsClass {
 public:
  static constexpr int SlotCount = 9;
  // Told about each Reopen menu item to append, in order.
  using TAddMenuItem = std::function<void(const QString& path)>;

  // Loads the options at once (LoadOptions); saves them when destroyed (SaveOptions).
  explicit TOptionsClass(TAddMenuItem addMenuItem);
  ~TOptionsClass();

  // Reads "LastFile0".."LastFile8" and "LastOpenDir" (a missing value, or one that is no
  // text, is empty) and announces an item for each non-empty slot, slot 0 first.
  void LoadOptions();
  // Writes each non-empty slot and "LastOpenDir" (also when empty). No value is removed:
  // what the store holds for an empty slot stays as it was. A store that cannot be written
  // is passed over silently.
  void SaveOptions();
  // A name already in the list (ignoring case) changes nothing. Otherwise the slots move
  // down one place (slot 8 is dropped), the name takes slot 0 and one item is announced:
  // the menu only grows while the program runs.
  void AddRecentFile(const QString& fileName);
  // The first slot equal to fileName ignoring case, or -1.
  int FindRecentFile(const QString& fileName) const;

  // Full paths, slot 0 the most recent; an empty text is an empty slot.
  std::array<QString, SlotCount> LastFile;
  // Folder of the file last opened or saved as, with its trailing separator.
  QString LastOpenDir;

 private:
  TAddMenuItem addMenuItem_;
};

}  // namespace sa
