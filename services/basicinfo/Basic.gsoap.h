// Bindings of the basic-information service: read by soapcpp2 at build time.
// The service contract's namespace (ns3) doubles as the SOAPAction stem and
// names the default endpoint's host (BasicClient.cpp holds the same values).

//gsoap ns7 schema namespace: http://schemas.microsoft.com/2003/10/Serialization/Arrays
//gsoap ns7 schema elementForm: qualified
//gsoap ns4 schema namespace: http://schemas.microsoft.com/2003/10/Serialization/
//gsoap ns4 schema elementForm: qualified
//gsoap ns5 schema namespace: http://schemas.datacontract.org/2004/07/WCF.Contract.Halvesk
//gsoap ns5 schema elementForm: qualified
//gsoap ns6 schema namespace: http://schemas.datacontract.org/2004/07/WCF.Contract.Basic
//gsoap ns6 schema elementForm: qualified
//gsoap ns1 schema namespace: http://tempuri.org/
//gsoap ns3 schema namespace: http://localhost/Basic
//gsoap ns3 schema elementForm: qualified

#import "SoapBuiltins.h"

// gSOAP sends an enumeration as text, using the part of the name after the type prefix, so value 4
// travels as None. Renaming a constant therefore changes the message, while the numbers matter
// only inside the program.
enum ns5__LoginSystem
{
    ns5__LoginSystem__Car = 0,
    ns5__LoginSystem__Custom = 1,
    ns5__LoginSystem__Admin = 2,
    ns5__LoginSystem__Concrete = 3,
    ns5__LoginSystem__None = 4,
};

// Reached through an optional pointer in ns6__GpsQuery, where null leaves the element out; that
// differs from sending NONE.
enum ns6__CompressionType
{
    ns6__CompressionType__NONE = 0,
    ns6__CompressionType__LOW = 1,
    ns6__CompressionType__MIDDLE = 2,
    ns6__CompressionType__HIGH = 3,
};

// These wrappers let an enumeration value stand where an xsd__anyType object is expected. __item
// holds the element's own content, and the trailing underscore keeps the class name apart from the
// enum.
class ns5__LoginSystem_ : public xsd__anyType { public: enum ns5__LoginSystem __item; };
class ns6__CompressionType_ : public xsd__anyType { public: enum ns6__CompressionType __item; };

// The classes below point to each other before they are defined, so soapcpp2 needs these names
// first.
class ns5__CompanyInfo;
class ns5__DeptInfo;
class ns5__CarGroupInfo;
class ns6__GPSPACK;
class ns6__Car;
class ns5__ArrayOfOperate;
class ns7__ArrayOfint;
class ns6__ST_USCORECarInfo;
class ns6__ArrayOfST_USCORECarInfo;
class ns6__DataLogin;

// Each member is a pointer with a minimum occurrence of 0: null means the element is absent, so
// test it before reading. Member order is the element order in the XML, and a WCF data contract
// expects that order, so do not rearrange the members or add one in the middle.
class ns5__Carinfo : public xsd__anyType
{ public:
  int *ACCStatus 0;
  // gSOAP converts time_t to and from xsd:dateTime, so the program sees seconds since 1970 and not
  // text.
  time_t *ACCTime 0;
  char *CarBrand 0;
  char *CarColor 0;
  ns5__CarGroupInfo *CarGroup 0;
  int *CarID 0;
  int *CarOwner 0;
  int *CarType 0;
  char *CarVIN 0;
  // The company appears both as this nested record and as flat CompanyID and CompanyName.
  // BasicGetCarsCompany takes the id from the flat member but the name from the nested record, and
  // does the same for Dept.
  ns5__CompanyInfo *Company 0;
  int *CompanyID 0;
  char *CompanyName 0;
  time_t *CreateTime 0;
  ns5__DeptInfo *Dept 0;
  int *DeptID 0;
  char *DeptName 0;
  char *DriveCard 0;
  int *DriverID 0;
  char *DriverName 0;
  time_t *EditTime 0;
  char *EngineNum 0;
  int *GroupID 0;
  time_t *LastTime 0;
  char *Model 0;
  char *Remark 0;
  char *SelfNum 0;
  time_t *ServiceDate 0;
  int *ServiceState 0;
};

class ns5__CarGroupInfo : public xsd__anyType
{ public:
  int *CompanyID 0;
  int *ID 0;
  char *Name 0;
};

class ns5__CompanyInfo : public xsd__anyType
{ public:
  int *CompanyID 0;
  char *Name 0;
};

class ns5__DeptInfo : public xsd__anyType
{ public:
  int *CompanyID 0;
  int *ID 0;
  char *Name 0;
};

// BasicGetLoginInfo reads the flat CompanyID and DeptID from here, so a reply without the nested
// Company and Dept records still fills the account.
class ns5__PersonInfo : public xsd__anyType
{ public:
  ns5__CompanyInfo *Company 0;
  int *CompanyID 0;
  ns5__DeptInfo *Dept 0;
  int *DeptID 0;
  char *Mobile 0;
  char *Name 0;
  int *PersonID 0;
  int *Sex 0;
};

// This is the array pattern used throughout: the $int member is not an element but the count of
// entries behind the pointer that follows it. The two must be set together, and a reader must
// check the pointer, the count and each entry for null.
class ns5__ArrayOfRightInfo : public xsd__anyType
{ public:
  $int __sizeRightInfo 0;
  // The word class declares the entry type in place, because ns5__RightInfo is not among the
  // forward declarations above.
  class ns5__RightInfo **RightInfo 0;
};

// GetMenu returns an array of these, and Operate holds a further array, so a reader has two levels
// of counts and null pointers to check.
class ns5__RightInfo : public xsd__anyType
{ public:
  char *ImgMark 0;
  int *IsList 0;
  char *LevelIndex 0;
  ns5__ArrayOfOperate *Operate 0;
  int *ParentID 0;
  char *RightCode 0;
  int *RightId 0;
  char *RightName 0;
  int *RightType 0;
  char *RightUrl 0;
  double *SortOrder 0;
  char *TargetUrl 0;
};

class ns5__ArrayOfOperate : public xsd__anyType
{ public:
  $int __sizeOperate 0;
  class ns5__Operate **Operate 0;
};

// A different schema type from ns6__SYS_USCOREOperate, which has extra members and another
// namespace; the two cannot replace each other in a message.
class ns5__Operate : public xsd__anyType
{ public:
  int *IsEntity 0;
  char *OperateUrl 0;
  char *OptCode 0;
  int *OptId 0;
  char *OptName 0;
  int *RefCode 0;
  int *RightId 0;
  double *SortOrder 0;
};

// Serves as credentials in requests and as the answer to a login. The login request fills LogName,
// Password and LoginType; the reply supplies LogID, LoginKey and Person. BasicGetCarsCompany and
// BasicGetLastCarInfo then send LoginKey and leave Password null, which keeps it out of the
// message.
class ns6__DataLogin : public xsd__anyType
{ public:
  ns6__Car *CarInfo 0;
  int *LogID 0;
  char *LogName 0;
  char *LoginKey 0;
  enum ns5__LoginSystem *LoginType 0;
  char *Password 0;
  ns5__PersonInfo *Person 0;
  int *UserType 0;
};

// An unsigned char pointer here refers to one number from 0 to 255 (xsd:unsignedByte), not to a
// string. Reading it as text would run past the value.
class ns6__GPSPACK : public xsd__anyType
{ public:
  unsigned char *InStatus1 0;
  unsigned char *InStatus2 0;
  unsigned char *MoveNo 0;
  int *SOID 0;
  unsigned char *TmlStatus1 0;
  unsigned char *TmlStatus2 0;
  unsigned char *WarnFlag1 0;
  unsigned char *WarnFlag2 0;
  int *alldis 0;
  // Base64 content is raw bytes once decoded and may contain zeros, so use its length and do not
  // treat it as a zero-terminated string.
  xsd__base64Binary *bExtend 0;
  unsigned char *byLock 0;
  short *direction 0;
  short *gpsHeight 0;
  xsd__base64Binary *gpstm 0;
  int *latitude 0;
  int *longitude 0;
  short *oil 0;
  unsigned char *resver2 0;
  short *smsID1 0;
  short *smsID2 0;
  short *speed 0;
  xsd__base64Binary *temperture 0;
};

// The reply list of GetCars and GetRangeCars. Its entries are ns6__Car, so they carry the
// ns5__Carinfo members as well.
class ns6__ArrayOfCar : public xsd__anyType
{ public:
  $int __sizeCar 0;
  ns6__Car **Car 0;
};

class ns6__ArrayOfNodeInfo : public xsd__anyType
{ public:
  $int __sizeNodeInfo 0;
  class ns6__NodeInfo **NodeInfo 0;
};

class ns6__NodeInfo : public xsd__anyType
{ public:
  int *Flag 0;
  int *NodeID 0;
  char *NodeName 0;
  int *ParentID 0;
  char *ParentTree 0;
  char *TreeID 0;
};

class ns6__ArrayOfGPSPACK : public xsd__anyType
{ public:
  $int __sizeGPSPACK 0;
  ns6__GPSPACK **GPSPACK 0;
};

// From and To travel as plain text, unlike the time_t members of other classes, so gSOAP neither
// converts nor checks them as dates.
class ns6__GpsQuery : public xsd__anyType
{ public:
  char *From 0;
  int *Index 0;
  int *ReturnRow 0;
  ns7__ArrayOfint *SOIDS 0;
  char *To 0;
  enum ns6__CompressionType *compressionType 0;
};

class ns6__ArrayOfGPSCarInfo : public xsd__anyType
{ public:
  $int __sizeGPSCarInfo 0;
  class ns6__GPSCarInfo **GPSCarInfo 0;
};

// BasicGetLastCarInfo matches these entries to its records by position, since it does not compare
// TerminalSign.
class ns6__GPSCarInfo : public xsd__anyType
{ public:
  int *DayDistance 0;
  // The spelling is part of the contract: gSOAP takes the element name from the member name, so
  // changing it would stop the value from being matched.
  char *LastLoaction 0;
  time_t *StopTime 0;
  char *TerminalSign 0;
};

// Carries the filter, the login and the paging values in one object, whereas GetCars has the login
// directly in its request element.
class ns6__QueryCar : public xsd__anyType
{ public:
  ns6__ST_USCORECarInfo *CarInfo 0;
  ns6__DataLogin *LoginInfo 0;
  int *PageIndex 0;
  int *PageSize 0;
};

// gSOAP writes an underscore that belongs to the XML name as _USCORE, so this type is ST_CarInfo
// in the schema. A bare underscore would be turned into a hyphen.
class ns6__ST_USCORECarInfo : public xsd__anyType
{ public:
  int *ACCState 0;
  time_t *ACCTime 0;
  char *CarBrand 0;
  char *CarColor 0;
  int *CarID 0;
  int *CarType 0;
  int *CompanyID 0;
  char *CompanyName 0;
  char *DeptCompanyName 0;
  int *DeptID 0;
  char *DeptName 0;
  char *DriverName 0;
  ns6__GPSPACK *LastGPS 0;
  char *LastLoaction 0;
  time_t *LastTime 0;
  int *SOID 0;
  char *SelfNum 0;
  int *ServerNumber 0;
  time_t *ServiceDate 0;
  int *ServiceState 0;
  char *SimID 0;
  char *Telephone 0;
  char *TerminalSN 0;
  char *VideoID 0;
};

// The status and the page count sit inside the result object here, while GetCars returns its
// status beside the list as intReturn.
class ns6__ReturnCar : public xsd__anyType
{ public:
  ns6__ArrayOfST_USCORECarInfo *CarInfo 0;
  int *PageCount 0;
  int *ReturnValue 0;
};

class ns6__ArrayOfST_USCORECarInfo : public xsd__anyType
{ public:
  $int __sizeST_USCORECarInfo 0;
  ns6__ST_USCORECarInfo **ST_USCORECarInfo 0;
};

class ns6__ArrayOfGPSLocationQuery : public xsd__anyType
{ public:
  $int __sizeGPSLocationQuery 0;
  class ns6__GPSLocationQuery **GPSLocationQuery 0;
};

// Used in both directions by GetLocations: BasicGetMulPoint sends Latitude and Longitude and reads
// back LocationName.
class ns6__GPSLocationQuery : public xsd__anyType
{ public:
  int *Latitude 0;
  char *LocationName 0;
  int *Longitude 0;
  char *SimID 0;
};

class ns6__SYS_USCOREOperate : public xsd__anyType
{ public:
  int *IsEntity 0;
  // A pointer to bool has three states: null for absent, or an explicit true or false.
  bool *IsRefCodeNotNull 0;
  char *OperateUrl 0;
  char *OptCode 0;
  char *OptDesc 0;
  int *OptId 0;
  char *OptName 0;
  int *RefCode 0;
  int *RightId 0;
  double *SortOrder 0;
  char *Version 0;
};

class ns6__ArrayOfSYS_USCOREOperate : public xsd__anyType
{ public:
  $int __sizeSYS_USCOREOperate 0;
  ns6__SYS_USCOREOperate **SYS_USCOREOperate 0;
};

// The member name string is also the element name. Each entry is a separate zero-terminated text,
// and BasicGetLastCarInfo points the entries at its own strings.
class ns7__ArrayOfstring : public xsd__anyType
{ public:
  $int __sizestring 0;
  char **string 0;
};

// Unlike the arrays of objects, this one points straight at consecutive int values. The trailing
// underscore avoids the C++ keyword and is dropped in the XML, where the element is int.
class ns7__ArrayOfint : public xsd__anyType
{ public:
  $int __sizeint 0;
  int *int_ 0;
};

// Extends ns5__Carinfo, so the inherited elements come first in the XML and these four follow
// them.
class ns6__Car : public ns5__Carinfo
{ public:
  ns6__GPSPACK *LastGPS 0;
  char *LastLoaction 0;
  int *SOID 0;
  char *SimID 0;
};

// Operation elements, in the order of the service contract.
class _ns3__test { public: char *str 0; struct soap *soap; };
// The leading underscore tells gSOAP that the class describes an element and not a type. The soap
// member is not sent; it links the object to its gSOAP context.
class _ns3__testResponse { public: char *testResult 0; struct soap *soap; };
class _ns3__GetLoginInfo { public: ns6__DataLogin *info 0; struct soap *soap; };
// Returns both a status number and a filled info. BasicCheckLoginStatus counts a missing or
// negative GetLoginInfoResult as not logged in.
class _ns3__GetLoginInfoResponse { public: int *GetLoginInfoResult 0; ns6__DataLogin *info 0; struct soap *soap; };
class _ns3__LoginOut { public: ns6__DataLogin *info 0; struct soap *soap; };
class _ns3__LoginOutResponse { public: int *LoginOutResult 0; struct soap *soap; };
class _ns3__GetCars { public: ns6__DataLogin *info 0; struct soap *soap; };
// intReturn is separate from the list, so an empty or missing list and a status can arrive
// together.
class _ns3__GetCarsResponse { public: ns6__ArrayOfCar *GetCarsResult 0; int *intReturn 0; struct soap *soap; };
class _ns3__GetMenu { public: ns6__DataLogin *info 0; int *Level 0; int *MenuType 0; char *Version 0; struct soap *soap; };
// The status element is named Return here but intReturn in GetCarsResponse; each name must stay as
// the contract has it.
class _ns3__GetMenuResponse { public: ns5__ArrayOfRightInfo *GetMenuResult 0; int *Return 0; struct soap *soap; };
class _ns3__GetPageRight { public: ns6__DataLogin *info 0; char *pageUrl 0; char *Version 0; struct soap *soap; };
class _ns3__GetPageRightResponse { public: ns7__ArrayOfstring *GetPageRightResult 0; int *Return 0; struct soap *soap; };
class _ns3__GetCompanyScope { public: ns6__DataLogin *info 0; int *GetDataType 0; struct soap *soap; };
class _ns3__GetCompanyScopeResponse { public: ns6__ArrayOfNodeInfo *GetCompanyScopeResult 0; int *Return 0; struct soap *soap; };
class _ns3__GetRangeCars { public: ns6__DataLogin *info 0; int *Latitude 0; int *Longitude 0; int *Range 0; struct soap *soap; };
class _ns3__GetRangeCarsResponse { public: ns6__ArrayOfCar *GetRangeCarsResult 0; int *intReturn 0; struct soap *soap; };
// Written SOIDs here but SOIDS in ns6__GpsQuery. XML names are case-sensitive, so the two must not
// be made alike.
class _ns3__GetLastGPS { public: ns6__DataLogin *info 0; ns7__ArrayOfint *SOIDs 0; struct soap *soap; };
class _ns3__GetLastGPSResponse { public: ns6__ArrayOfGPSPACK *GetLastGPSResult 0; int *intReturn 0; struct soap *soap; };
class _ns3__getHistoryData { public: ns6__DataLogin *info 0; ns6__GpsQuery *gps 0; struct soap *soap; };
class _ns3__getHistoryDataResponse { public: char *getHistoryDataResult 0; int *intReturn 0; struct soap *soap; };
// First is a plain bool with a minimum occurrence of 1, so it is sent even when false, whereas a
// null Key is left out.
class _ns3__RecData { public: char *Key 0; bool First 1; struct soap *soap; };
class _ns3__RecDataResponse { public: ns6__ArrayOfGPSPACK *RecDataResult 0; struct soap *soap; };
class _ns3__GetLocation { public: ns6__DataLogin *info 0; int *Latitude 0; int *Longitude 0; bool *blOffset 0; struct soap *soap; };
// BasicGetSinglePoint needs both GetLocationResult and intReturn, and takes a status of -1 as a
// refusal.
class _ns3__GetLocationResponse { public: char *GetLocationResult 0; int *Latitude 0; int *Longitude 0; int *intReturn 0; struct soap *soap; };
// TerminalSign is a whole array in the request, though the member of the same name in
// ns6__GPSCarInfo is a single text.
class _ns3__GetLastCarInfo { public: ns6__DataLogin *info 0; ns7__ArrayOfstring *TerminalSign 0; struct soap *soap; };
class _ns3__GetLastCarInfoResponse { public: ns6__ArrayOfGPSCarInfo *GetLastCarInfoResult 0; int *intReturn 0; struct soap *soap; };
class _ns3__ST_USCOREGetCars { public: ns6__QueryCar *car 0; struct soap *soap; };
class _ns3__ST_USCOREGetCarsResponse { public: ns6__ReturnCar *ST_USCOREGetCarsResult 0; struct soap *soap; };
class _ns3__GetLocations { public: ns6__DataLogin *info 0; ns6__ArrayOfGPSLocationQuery *query 0; bool *blOffset 0; struct soap *soap; };
class _ns3__GetLocationsResponse { public: ns6__ArrayOfGPSLocationQuery *GetLocationsResult 0; int *intReturn 0; struct soap *soap; };
class _ns3__GetOperateInfo { public: ns6__DataLogin *info 0; ns6__SYS_USCOREOperate *query 0; struct soap *soap; };
class _ns3__GetOperateInfoResponse { public: ns6__ArrayOfSYS_USCOREOperate *GetOperateInfoResult 0; int *Return 0; struct soap *soap; };

//gsoap ns1 service name: Basic
//gsoap ns1 service type: IJson
//gsoap ns1 service port: http://localhost/Basic/Soap
//gsoap ns1 service namespace: http://tempuri.org/
//gsoap ns1 service transport: http://schemas.xmlsoap.org/soap/http

//gsoap ns1 service method-style: GetLoginInfo document
//gsoap ns1 service method-encoding: GetLoginInfo literal
//gsoap ns1 service method-action: GetLoginInfo http://localhost/Basic/IJson/GetLoginInfo
int __ns1__GetLoginInfo(_ns3__GetLoginInfo *ns3__GetLoginInfo, _ns3__GetLoginInfoResponse &ns3__GetLoginInfoResponse);

//gsoap ns1 service method-style: GetCars document
//gsoap ns1 service method-encoding: GetCars literal
//gsoap ns1 service method-action: GetCars http://localhost/Basic/IJson/GetCars
int __ns1__GetCars(_ns3__GetCars *ns3__GetCars, _ns3__GetCarsResponse &ns3__GetCarsResponse);

//gsoap ns1 service method-style: GetLocation document
//gsoap ns1 service method-encoding: GetLocation literal
//gsoap ns1 service method-action: GetLocation http://localhost/Basic/IJson/GetLocation
int __ns1__GetLocation(_ns3__GetLocation *ns3__GetLocation, _ns3__GetLocationResponse &ns3__GetLocationResponse);

//gsoap ns1 service method-style: GetLastCarInfo document
//gsoap ns1 service method-encoding: GetLastCarInfo literal
//gsoap ns1 service method-action: GetLastCarInfo http://localhost/Basic/IJson/GetLastCarInfo
int __ns1__GetLastCarInfo(_ns3__GetLastCarInfo *ns3__GetLastCarInfo, _ns3__GetLastCarInfoResponse &ns3__GetLastCarInfoResponse);

//gsoap ns1 service method-style: GetLocations document
//gsoap ns1 service method-encoding: GetLocations literal
//gsoap ns1 service method-action: GetLocations http://localhost/Basic/IJson/GetLocations
int __ns1__GetLocations(_ns3__GetLocations *ns3__GetLocations, _ns3__GetLocationsResponse &ns3__GetLocationsResponse);
