// The settings store over QSettings in the user's own settings (on this platform the
// machine-wide ones need administrator rights). Each load and save opens the store anew
// and closes it at once, so nothing stays open between them.

#include "files/Register.h"

#include <QSettings>
#include <QVariant>
#include <utility>

namespace sa {
namespace {

QString SlotKey(int slot) {
  return QStringLiteral("LastFile%1").arg(slot);
}

const QString kLastOpenDirKey = QStringLiteral("LastOpenDir");

QSettings OpenStore() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QUOR"),
                   QStringLiteral("Simulated Annealing"));
}

// Only a text value is a file name; a value of another type (a list, a number stored by
// another program) is an empty slot.
QString ReadText(const QSettings& store, const QString& key) {
  const QVariant value = store.value(key);
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

}  // namespace

TOptionsClass::TOptionsClass(TAddMenuItem addMenuItem) : addMenuItem_(std::move(addMenuItem)) {
  LoadOptions();
}

TOptionsClass::~TOptionsClass() {
  SaveOptions();
}

void TOptionsClass::LoadOptions() {
  const QSettings store = OpenStore();
  for (int slot = 0; slot < SlotCount; ++slot) LastFile[slot] = ReadText(store, SlotKey(slot));
  LastOpenDir = ReadText(store, kLastOpenDirKey);
  // Most recent first; empty slots give no item.
  for (const QString& path : LastFile) {
    if (!path.isEmpty() && addMenuItem_) addMenuItem_(path);
  }
}

void TOptionsClass::SaveOptions() {
  QSettings store = OpenStore();
  // Empty slots are not written and nothing is removed, so a slot that was never filled
  // stays absent from the store.
  for (int slot = 0; slot < SlotCount; ++slot) {
    if (!LastFile[slot].isEmpty()) store.setValue(SlotKey(slot), LastFile[slot]);
  }
  store.setValue(kLastOpenDirKey, LastOpenDir);
  // A store that cannot be written loses this session's list without a message.
  store.sync();
}

int TOptionsClass::FindRecentFile(const QString& fileName) const {
  for (int slot = 0; slot < SlotCount; ++slot) {
    if (LastFile[slot].compare(fileName, Qt::CaseInsensitive) == 0) return slot;
  }
  return -1;
}

void TOptionsClass::AddRecentFile(const QString& fileName) {
  // A known file keeps its place, in the list and in the menu.
  if (FindRecentFile(fileName) >= 0) return;
  for (int slot = SlotCount - 1; slot > 0; --slot) LastFile[slot] = LastFile[slot - 1];
  LastFile[0] = fileName;
  // The menu only grows while the program runs; it follows the list again at the next start.
  if (addMenuItem_) addMenuItem_(fileName);
}

}  // namespace sa
