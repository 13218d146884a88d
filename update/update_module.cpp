// Keeps the update library non-empty; real units are listed beside it.
namespace rvz::update_module { int linked = 1; }
