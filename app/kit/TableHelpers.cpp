#include "kit/TableHelpers.h"

namespace farview::kit {

void updateWithBlock(ui::TableView& table, const std::function<void(ui::TableView&)>& block) {
  table.beginUpdates();
  if (block) block(table);
  table.endUpdates();
}

void scrollToRow(ui::TableView& table, size_t row, size_t section,
                 ui::TableViewScrollPosition position, bool animated) {
  table.scrollToRow(ui::IndexPath::forItem(row, section), position, animated);
}

void insertRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath,
                          ui::TableViewRowAnimation animation) {
  table.insertRows({indexPath}, animation);
}

void insertRow(ui::TableView& table, size_t row, size_t section,
               ui::TableViewRowAnimation animation) {
  insertRowAtIndexPath(table, ui::IndexPath::forItem(row, section), animation);
}

void reloadRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath,
                          ui::TableViewRowAnimation animation) {
  table.reloadRows({indexPath}, animation);
}

void reloadRow(ui::TableView& table, size_t row, size_t section,
               ui::TableViewRowAnimation animation) {
  reloadRowAtIndexPath(table, ui::IndexPath::forItem(row, section), animation);
}

void deleteRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath,
                          ui::TableViewRowAnimation animation) {
  table.deleteRows({indexPath}, animation);
}

void deleteRow(ui::TableView& table, size_t row, size_t section,
               ui::TableViewRowAnimation animation) {
  deleteRowAtIndexPath(table, ui::IndexPath::forItem(row, section), animation);
}

void insertSection(ui::TableView& table, size_t section, ui::TableViewRowAnimation animation) {
  table.insertSections({section}, animation);
}

void deleteSection(ui::TableView& table, size_t section, ui::TableViewRowAnimation animation) {
  table.deleteSections({section}, animation);
}

void reloadSection(ui::TableView& table, size_t section, ui::TableViewRowAnimation animation) {
  table.reloadSections({section}, animation);
}

void clearSelectedRowsAnimated(ui::TableView& table, bool animated) {
  for (const auto& indexPath : table.indexPathsForSelectedRows()) {
    table.deselectRow(indexPath, animated);
  }
}

}  // namespace farview::kit
