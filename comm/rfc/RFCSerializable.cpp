/*
 * Defines the members of the serialisable base and, on Windows, instantiates the common value
 * holders for export.
 */
#include "RFCSerializable.h"

#include <type_traits>

CRFCSerializable::CRFCSerializable() {}
CRFCSerializable::CRFCSerializable(const CRFCSerializable&) noexcept {}
CRFCSerializable& CRFCSerializable::operator=(const CRFCSerializable&) noexcept { return *this; }
CRFCSerializable::~CRFCSerializable() {}

#ifdef _WIN32
// Users of the header see these as extern templates, so both lists have to change together.
template class CORBISK_API CRFCBaseType<unsigned char>;
template class CORBISK_API CRFCBaseType<short>;
template class CORBISK_API CRFCBaseType<int>;
template class CORBISK_API CRFCBaseType<__int64>;
template class CORBISK_API CRFCBaseType<std::string>;
template class CORBISK_API CRFCBaseType<float>;
template class CORBISK_API CRFCBaseType<double>;
template class CORBISK_API CRFCBaseArray<unsigned char>;
template class CORBISK_API CRFCBaseArray<int>;
template class CORBISK_API CRFCVector<CRFCBaseType<std::string>>;
#endif

// std::vector moves elements while growing only if their move cannot throw; the base's noexcept
// copy constructor keeps that true.
static_assert(std::is_nothrow_move_constructible<CRFCBaseType<std::string>>::value,
              "a growing vector of texts moves them instead of copying each one");
