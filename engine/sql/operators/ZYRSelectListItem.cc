/*
 * Appends column names to a list, either copied from a select-list item or given as a table and
 * field.
 */
#include "engine/sql/operators/ZYRSelectListItem.h"

namespace kv::engine::sql {

void TZYRFields::Add(const TZYRSelectListItem& Item) {
  TZYRSelectListItem& copy = FItems.emplace_back();
  copy.TableName = Item.TableName;
  copy.IsStar = Item.IsStar;
  copy.FieldName = Item.FieldName;
  // The flag is copied but Expression stays null, so test the pointer before using it.
  copy.IsExpression = Item.IsExpression;
  copy.Alias = Item.Alias;
}

void TZYRFields::Add(const std::string& TableName, const std::string& FieldName) {
  TZYRSelectListItem& item = FItems.emplace_back();
  item.TableName = TableName;
  item.FieldName = FieldName;
}

}  // namespace kv::engine::sql
