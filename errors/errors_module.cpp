// Keeps the errors library non-empty; real units are listed beside it.
namespace rvz::errors_module { int linked = 1; }
