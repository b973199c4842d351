/*
 * Packs a page call's arguments into a GVariant tuple and unpacks a received one, keeping each
 * entry's position because handlers read by index. An empty entry is packed as an empty string, so
 * it comes back as a string and not as std::monostate; the readers yield 0, false or an empty text
 * for both.
 */
#include "bridge/page_call_message.h"

#include <vector>

namespace korvela {

GVariant* PageArgsToVariant(const PageArgs& args) {
  std::vector<GVariant*> children;
  children.reserve(args.size());
  for (const PageArg& arg : args) {
    if (const auto* v = std::get_if<bool>(&arg)) children.push_back(g_variant_new_boolean(*v));
    else if (const auto* v = std::get_if<int32_t>(&arg)) children.push_back(g_variant_new_int32(*v));
    else if (const auto* v = std::get_if<double>(&arg)) children.push_back(g_variant_new_double(*v));
    else if (const auto* v = std::get_if<std::string>(&arg)) children.push_back(g_variant_new_string(v->c_str()));
    else children.push_back(g_variant_new_string(""));
  }
  // The tuple takes over the floating children, so they need no unref here.
  return g_variant_new_tuple(children.data(), children.size());
}

PageArgs PageArgsFromVariant(GVariant* parameters) {
  PageArgs args;
  if (parameters == nullptr || !g_variant_is_container(parameters)) return args;
  const gsize n = g_variant_n_children(parameters);
  args.reserve(n);
  for (gsize i = 0; i < n; ++i) {
    GVariant* child = g_variant_get_child_value(parameters, i);
    // An entry boxed as a variant is opened one level; the box is released once inner has its own
    // reference.
    if (g_variant_is_of_type(child, G_VARIANT_TYPE_VARIANT)) {
      GVariant* inner = g_variant_get_variant(child);
      g_variant_unref(child);
      child = inner;
    }
    if (g_variant_is_of_type(child, G_VARIANT_TYPE_BOOLEAN))
      args.emplace_back(static_cast<bool>(g_variant_get_boolean(child)));
    else if (g_variant_is_of_type(child, G_VARIANT_TYPE_INT32))
      args.emplace_back(static_cast<int32_t>(g_variant_get_int32(child)));
    else if (g_variant_is_of_type(child, G_VARIANT_TYPE_DOUBLE)) args.emplace_back(g_variant_get_double(child));
    else if (g_variant_is_of_type(child, G_VARIANT_TYPE_STRING))
      args.emplace_back(std::string(g_variant_get_string(child, nullptr)));
    else args.emplace_back(std::monostate{});
    // Texts were copied above, so dropping the child leaves args intact.
    g_variant_unref(child);
  }
  return args;
}

}  // namespace korvela
