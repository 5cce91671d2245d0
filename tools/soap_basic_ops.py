"""Basic-information service operations for tools/soap_responder.py.

A small account: user "admin" with password "secret" logs in (key
"KEY-admin", log id 11, company 5, department 6); everyone else is refused.
"""
BASIC_NS = "http://schemas.datacontract.org/2004/07/WCF.Contract.Basic"
HALVESK_NS = "http://schemas.datacontract.org/2004/07/WCF.Contract.Halvesk"
I_NS = "http://www.w3.org/2001/XMLSchema-instance"


def _local(tag):
    return tag.rsplit("}", 1)[-1]


def _child(elem, name):
    if elem is None:
        return None
    for c in elem:
        if _local(c.tag) == name:
            return c
    return None


def _text(elem, name, default=""):
    c = _child(elem, name)
    return default if c is None or c.text is None else c.text


def _esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def _env(body):
    return ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>%s'
            '</s:Body></s:Envelope>' % body)


def _response(ns, name, inner):
    return _env('<%sResponse xmlns="%s" xmlns:a="%s" xmlns:b="%s" xmlns:i="%s">%s</%sResponse>'
                % (name, ns, BASIC_NS, HALVESK_NS, I_NS, inner, name))


def get_login_info(op, ns):
    info = _child(op, "info")
    name, password = _text(info, "LogName"), _text(info, "Password")
    if name == "admin" and password == "secret":
        inner = ('<GetLoginInfoResult>0</GetLoginInfoResult><info><a:LogID>11</a:LogID>'
                 '<a:LogName>admin</a:LogName><a:LoginKey>KEY-admin</a:LoginKey>'
                 '<a:Person><b:CompanyID>5</b:CompanyID><b:DeptID>6</b:DeptID>'
                 '<b:Name>Ops</b:Name></a:Person></info>')
    else:
        inner = '<GetLoginInfoResult>-1</GetLoginInfoResult><info><a:LoginKey/></info>'
    return _response(ns, "GetLoginInfo", inner)


def _car(soid, sim, brand, selfnum, company, dept_id, dept):
    return ('<a:Car><b:CarBrand>%s</b:CarBrand><b:Company><b:Name>%s</b:Name></b:Company>'
            '<b:CompanyID>5</b:CompanyID><b:Dept><b:Name>%s</b:Name></b:Dept>'
            '<b:DeptID>%d</b:DeptID><b:SelfNum>%s</b:SelfNum><a:SOID>%d</a:SOID>'
            '<a:SimID>%s</a:SimID></a:Car>' % (brand, company, dept, dept_id, selfnum, soid, sim))


def get_cars(op, ns):
    info = _child(op, "info")
    if _text(info, "LoginKey") != "KEY-admin":
        return _response(ns, "GetCars", "<GetCarsResult/><intReturn>-1</intReturn>")
    cars = (_car(1, "13900000001", "A-001", "S1", "Fleet", 6, "East")
            + _car(2, "", "A-002", "S2", "Fleet", 6, "East")
            + _car(3, "13900000003", "A-003", "S3", "Fleet", 0, "None"))
    return _response(ns, "GetCars", "<GetCarsResult>%s</GetCarsResult><intReturn>0</intReturn>" % cars)


def get_location(op, ns):
    lat = int(_text(op, "Latitude", "0"))
    lon = int(_text(op, "Longitude", "0"))
    off = _text(op, "blOffset", "?")
    return _response(ns, "GetLocation",
                     "<GetLocationResult>B E%d N%d %s</GetLocationResult><Latitude>%d</Latitude>"
                     "<Longitude>%d</Longitude><intReturn>0</intReturn>" % (lon, lat, off, lat, lon))


def get_locations(op, ns):
    query = _child(op, "query")
    off = _text(op, "blOffset", "?")
    items = []
    for q in (query if query is not None else []):
        lat = int(_text(q, "Latitude", "0"))
        lon = int(_text(q, "Longitude", "0"))
        items.append("<a:GPSLocationQuery><a:Latitude>%d</a:Latitude><a:LocationName>B E%d N%d %s"
                     "</a:LocationName><a:Longitude>%d</a:Longitude></a:GPSLocationQuery>"
                     % (lat, lon, lat, off, lon))
    return _response(ns, "GetLocations", "<GetLocationsResult>%s</GetLocationsResult>"
                     "<intReturn>0</intReturn>" % "".join(items))


def get_last_car_info(op, ns):
    info = _child(op, "info")
    if _text(info, "LoginKey") != "KEY-admin":
        return _response(ns, "GetLastCarInfo", "<GetLastCarInfoResult/><intReturn>-1</intReturn>")
    signs = _child(op, "TerminalSign")
    items = []
    for s in (signs if signs is not None else []):
        sign = s.text or ""
        items.append("<a:GPSCarInfo><a:DayDistance>%d</a:DayDistance><a:LastLoaction>at %s"
                     "</a:LastLoaction><a:StopTime>2013-11-05T00:07:09Z</a:StopTime>"
                     "<a:TerminalSign>%s</a:TerminalSign></a:GPSCarInfo>"
                     % (len(sign), _esc(sign), _esc(sign)))
    return _response(ns, "GetLastCarInfo", "<GetLastCarInfoResult>%s</GetLastCarInfoResult>"
                     "<intReturn>0</intReturn>" % "".join(items))


OPERATIONS = {
    "GetLoginInfo": get_login_info,
    "GetCars": get_cars,
    "GetLocations": get_locations,
    "GetLastCarInfo": get_last_car_info,
}

# GetLocation exists in both services: answer the basic one by its namespace.
BASIC_GET_LOCATION = get_location
