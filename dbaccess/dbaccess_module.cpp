// Keeps the dbaccess library non-empty; real units are listed beside it.
namespace rvz::dbaccess_module {
int linked = 1;
}
