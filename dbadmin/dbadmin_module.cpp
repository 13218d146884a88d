// Keeps the dbadmin library non-empty; real units are listed beside it.
namespace rvz::dbadmin_module {
int linked = 1;
}
