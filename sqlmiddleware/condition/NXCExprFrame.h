// How the printers of NXCExpr write a node whose left operand they walk to
// in a loop.  Internal to NXCExpr.cpp and NXCExprSQL.cpp.
#ifndef SQLMIDDLEWARE_NXCEXPRFRAME_H_
#define SQLMIDDLEWARE_NXCEXPRFRAME_H_

#include "condition/NXCExpr.h"

// The prefix, the left operand, the infix, the right operand when the node
// has one, and the suffix.
struct NXCExprFrame {
    const char16_t* prefix;
    const char16_t* infix;
    const char16_t* suffix;
    bool hasRight;
};

// The frames that the condition text and the SQL form write alike: the
// arithmetic operators, the negation, AND, OR, NOT and IS NULL.  False for
// any other kind.
bool NXCExprCommonFrame(NXCExpr::ExprKind kind, NXCExprFrame& frame);

#endif  // SQLMIDDLEWARE_NXCEXPRFRAME_H_
