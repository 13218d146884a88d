// Keeps the background library non-empty; real units are listed beside it.
namespace rvz::background_module { int linked = 1; }
