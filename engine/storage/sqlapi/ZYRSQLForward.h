// Storage types that the SQL-layer services name before storage defines them
// (the abstract cursor, the table data, the session), and the base of the SQL
// layer's comparison nodes, which storage only passes back and forth.
#pragma once

namespace kv::engine {

class TZYRCursor;      // the abstract cursor of the storage engine
class TZYRTableData;   // one open table of a database
class TZYRBaseSession; // a session of a database

// A comparison node of an expression tree, derived by the SQL layer. Storage
// never looks inside: it holds one between taking it out of an expression and
// giving it back.
class TZYRExpressionNode {
 public:
  virtual ~TZYRExpressionNode() = default;
};

class TZYRFieldDefs;
class TZYRIndexDef;
class TZYRIndexDefs;
class TZYRConstraintDef;
class TZYRConstraintDefs;
class TZYRConstraintDefForeignKey;
class TZYRConstraintDefForeignKeyAction;

class TZYRScanSearchConditionArray;
class TZYRScanRestoreList;

}  // namespace kv::engine
