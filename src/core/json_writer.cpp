/*
 * Stores no members and produces no JSON: both write overloads return an empty optional.
 */
#include "core/json_writer.h"
namespace json {
void set_member(Object&, const QString&, const QVariant&) {}
std::optional<QByteArray> write(const QVariant&) { return std::nullopt; }
std::optional<QByteArray> write(const Object&) { return std::nullopt; }
}
