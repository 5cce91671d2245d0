// Bindings of the position service: read by soapcpp2 at build time.
// The service host doubles as the target namespace and the SOAPAction prefix
// (see QuentorHost in TessaryClient.cpp); it must match "ns3" below.

//gsoap ns5 schema namespace: http://schemas.microsoft.com/2003/10/Serialization/Arrays
//gsoap ns5 schema elementForm: qualified
//gsoap ns6 schema namespace: http://schemas.datacontract.org/2004/07/WCF.Contract.Quentor
//gsoap ns6 schema elementForm: qualified
//gsoap ns4 schema namespace: http://schemas.microsoft.com/2003/10/Serialization/
//gsoap ns4 schema elementForm: qualified
//gsoap ns7 schema namespace: http://tempuri.org/BasicHttpBinding_IQuentor
//gsoap ns3 schema namespace: localhost
//gsoap ns3 schema elementForm: qualified
//gsoap ns8 schema namespace: http://tempuri.org/Report.8088

#import "SoapBuiltins.h"

class ns5__ArrayOfdouble : public xsd__anyType
{ public:
  $int __sizedouble 0;
  double *double_ 0;
};

class ns5__ArrayOfint : public xsd__anyType
{ public:
  $int __sizeint 0;
  int *int_ 0;
};

class ns6__ReturnValue : public xsd__anyType
{ public:
  char *Accuracy 0;
  int *CarID 0;
  char *Latitude 0;
  char *Location 0;
  char *Longitude 0;
};

class ns6__ArrayOfReturnValue : public xsd__anyType
{ public:
  $int __sizeReturnValue 0;
  ns6__ReturnValue **ReturnValue 0;
};

class ns6__CellTowerInfo : public xsd__anyType
{ public:
  int *CID 0;
  int *LAC 0;
  int *MCC 0;
  int *MNC 0;
};

class _ns3__GetLocation
{ public:
  int *Latitude 0;
  int *Longitude 0;
  bool *blOffset 0;
  struct soap *soap;
};

class _ns3__GetLocationResponse
{ public:
  char *GetLocationResult 0;
  int *Latitude 0;
  int *Longitude 0;
  struct soap *soap;
};

class _ns3__GetLoactions
{ public:
  ns5__ArrayOfdouble *Latitude 0;
  ns5__ArrayOfdouble *Longitude 0;
  struct soap *soap;
};

class _ns3__GetLoactionsResponse
{ public:
  ns6__ArrayOfReturnValue *GetLoactionsResult 0;
  struct soap *soap;
};

class _ns3__GetLoaction
{ public:
  ns6__CellTowerInfo *info 0;
  struct soap *soap;
};

class _ns3__GetLoactionResponse
{ public:
  ns6__ReturnValue *GetLoactionResult 0;
  struct soap *soap;
};

class _ns3__GetCarLoaction
{ public:
  ns5__ArrayOfint *intCarID 0;
  struct soap *soap;
};

class _ns3__GetCarLoactionResponse
{ public:
  ns6__ArrayOfReturnValue *GetCarLoactionResult 0;
  struct soap *soap;
};

//gsoap ns7 service name: BasicHttpBinding_USCOREIQuentor
//gsoap ns7 service type: IQuentor
//gsoap ns7 service port: http://localhost/Quentor
//gsoap ns7 service namespace: http://tempuri.org/BasicHttpBinding_IQuentor
//gsoap ns7 service transport: http://schemas.xmlsoap.org/soap/http

//gsoap ns7 service method-style: GetLocation document
//gsoap ns7 service method-encoding: GetLocation literal
//gsoap ns7 service method-action: GetLocation localhost/IQuentor/GetLocation
int __ns7__GetLocation(_ns3__GetLocation *ns3__GetLocation, _ns3__GetLocationResponse &ns3__GetLocationResponse);

//gsoap ns7 service method-style: GetLoactions document
//gsoap ns7 service method-encoding: GetLoactions literal
//gsoap ns7 service method-action: GetLoactions localhost/IQuentor/GetLoactions
int __ns7__GetLoactions(_ns3__GetLoactions *ns3__GetLoactions, _ns3__GetLoactionsResponse &ns3__GetLoactionsResponse);
