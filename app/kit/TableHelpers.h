// Short forms of the table view's row and section changes: one row or section at a time, a batch
// run around a block, and clearing the selection.
#pragma once

#include <cstddef>
#include <functional>

#include "ui/view/IndexPath.h"
#include "ui/view/TableView.h"

namespace farview::kit {

// Runs `block` between beginUpdates() and endUpdates(), so its changes apply together (at the
// outermost end when batches nest).
void updateWithBlock(ui::TableView& table, const std::function<void(ui::TableView&)>& block);
void scrollToRow(ui::TableView& table, size_t row, size_t section,
                 ui::TableViewScrollPosition position, bool animated);

void insertRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath,
                          ui::TableViewRowAnimation animation);
void insertRow(ui::TableView& table, size_t row, size_t section,
               ui::TableViewRowAnimation animation);
void reloadRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath,
                          ui::TableViewRowAnimation animation);
void reloadRow(ui::TableView& table, size_t row, size_t section,
               ui::TableViewRowAnimation animation);
void deleteRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath,
                          ui::TableViewRowAnimation animation);
void deleteRow(ui::TableView& table, size_t row, size_t section,
               ui::TableViewRowAnimation animation);

void insertSection(ui::TableView& table, size_t section, ui::TableViewRowAnimation animation);
void deleteSection(ui::TableView& table, size_t section, ui::TableViewRowAnimation animation);
void reloadSection(ui::TableView& table, size_t section, ui::TableViewRowAnimation animation);

// Deselects every selected row, each with the given animation flag.
void clearSelectedRowsAnimated(ui::TableView& table, bool animated);

}  // namespace farview::kit
