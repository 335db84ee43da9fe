// The SQL keyword table. A keyword's number is its index here; the SQL
// lexer produces these numbers and the parsers and stored scripts depend on
// them, so an entry never moves. 265 (SQLKeywordCount) means "no keyword".
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kv::engine {

constexpr int SQLKeywordCount = 265;

extern const std::array<std::string_view, SQLKeywordCount> SQLKeywords;

// The keyword with that number; empty for a number outside the table.
std::string_view KeywordToString(int Index);

// The number of Word in the table, compared without regard to the case of
// ASCII letters (a word with any other character is no keyword); -1 when
// the table lacks it. Entries are unique, so this is the first match.
int FindKeyword(std::string_view Word);

// Every entry by name ("END-EXEC" is kwEND_EXEC); kwNone (SQLKeywordCount)
// stands for no keyword, and for any keyword where a test asks for one.
enum TZYRKeyword : uint16_t {
    kwABSOLUTE = 0, kwACTION = 1, kwADD = 2, kwALL = 3, kwALLOCATE = 4, kwALTER = 5, kwAND = 6,
    kwANY = 7, kwARE = 8, kwAS = 9, kwASC = 10, kwASSERTION = 11, kwAT = 12, kwAUTHORIZATION = 13,
    kwAVG = 14, kwBEGIN = 15, kwBETWEEN = 16, kwBIT = 17, kwBIT_LENGTH = 18, kwBOTH = 19, kwBY = 20,
    kwCASCADE = 21, kwCASCADED = 22, kwCASE = 23, kwCAST = 24, kwCATALOG = 25, kwCHAR = 26,
    kwCHARACTER = 27, kwCHAR_LENGTH = 28, kwCHARACTER_LENGTH = 29, kwCHECK = 30, kwCLOSE = 31,
    kwCOALESCE = 32, kwCOLLATE = 33, kwCOLLATION = 34, kwCOLUMN = 35, kwCOMMIT = 36, kwCONNECT = 37,
    kwCONNECTION = 38, kwCONSTRAINT = 39, kwCONSTRAINTS = 40, kwCONTINUE = 41, kwCONVERT = 42,
    kwCORRESPONDING = 43, kwCOUNT = 44, kwCREATE = 45, kwCROSS = 46, kwCURRENT = 47,
    kwCURRENT_DATE = 48, kwCURRENT_TIME = 49, kwCURRENT_TIMESTAMP = 50, kwCURRENT_USER = 51,
    kwCURSOR = 52, kwDATE = 53, kwDAY = 54, kwDEALLOCATE = 55, kwDEC = 56, kwDECIMAL = 57,
    kwDECLARE = 58, kwDEFAULT = 59, kwDEFERRABLE = 60, kwDEFERRED = 61, kwDELETE = 62, kwDESC = 63,
    kwDESCRIBE = 64, kwDESCRIPTOR = 65, kwDIAGNOSTICS = 66, kwDISCONNECT = 67, kwDISTINCT = 68,
    kwDOMAIN = 69, kwDOUBLE = 70, kwDROP = 71, kwELSE = 72, kwEND = 73, kwEND_EXEC = 74,
    kwESCAPE = 75, kwEXCEPT = 76, kwEXCEPTION = 77, kwEXEC = 78, kwEXECUTE = 79, kwEXISTS = 80,
    kwEXTERNAL = 81, kwEXTRACT = 82, kwFALSE = 83, kwFETCH = 84, kwFIRST = 85, kwFLOAT = 86,
    kwFOR = 87, kwFOREIGN = 88, kwFOUND = 89, kwFROM = 90, kwFULL = 91, kwGET = 92, kwGLOBAL = 93,
    kwGO = 94, kwGOTO = 95, kwGRANT = 96, kwGROUP = 97, kwHEX = 98, kwHAVING = 99, kwHOUR = 100,
    kwIDENTITY = 101, kwIF = 102, kwIMMEDIATE = 103, kwIN = 104, kwINDICATOR = 105,
    kwINITIALLY = 106, kwINNER = 107, kwINPUT = 108, kwINSENSITIVE = 109, kwINSERT = 110,
    kwINT = 111, kwINTEGER = 112, kwINTERSECT = 113, kwINTERVAL = 114, kwINTO = 115, kwIS = 116,
    kwISOLATION = 117, kwJOIN = 118, kwKEY = 119, kwLANGUAGE = 120, kwLAST = 121, kwLEADING = 122,
    kwLEFT = 123, kwLEVEL = 124, kwLIKE = 125, kwLOCAL = 126, kwLOWER = 127, kwMATCH = 128,
    kwMAX = 129, kwMEMORY = 130, kwMIME64 = 131, kwMIN = 132, kwMINUS = 133, kwMINUTE = 134,
    kwMODULE = 135, kwMONTH = 136, kwNAMES = 137, kwNATIONAL = 138, kwNATURAL = 139, kwNCHAR = 140,
    kwNEXT = 141, kwNO = 142, kwNOFLUSH = 143, kwNOT = 144, kwNULL = 145, kwNULLIF = 146,
    kwNUMERIC = 147, kwOCTET_LENGTH = 148, kwOF = 149, kwON = 150, kwONLY = 151, kwOPEN = 152,
    kwOPTION = 153, kwOR = 154, kwORDER = 155, kwOUTER = 156, kwOUTPUT = 157, kwOVERLAPS = 158,
    kwPAD = 159, kwPARTIAL = 160, kwPOSITION = 161, kwPRECISION = 162, kwPREPARE = 163,
    kwPRESERVE = 164, kwPRIMARY = 165, kwPRIOR = 166, kwPRIVILEGES = 167, kwPROCEDURE = 168,
    kwPUBLIC = 169, kwREAD = 170, kwREAL = 171, kwREFERENCES = 172, kwRELATIVE = 173,
    kwRESTRICT = 174, kwREVOKE = 175, kwRIGHT = 176, kwROLLBACK = 177, kwROWS = 178, kwSCHEMA = 179,
    kwSCROLL = 180, kwSECOND = 181, kwSECTION = 182, kwSELECT = 183, kwSESSION = 184,
    kwSESSION_USER = 185, kwSET = 186, kwSIZE = 187, kwSMALLINT = 188, kwSOME = 189, kwSPACE = 190,
    kwSQL = 191, kwSQLCODE = 192, kwSQLERROR = 193, kwSQLSTATE = 194, kwSTART = 195,
    kwSUBSTRING = 196, kwSUM = 197, kwSYSTEM_USER = 198, kwTABLE = 199, kwTEMPORARY = 200,
    kwTHEN = 201, kwTIME = 202, kwTIMESTAMP = 203, kwTIMEZONE_HOUR = 204, kwTIMEZONE_MINUTE = 205,
    kwTO = 206, kwTOP = 207, kwTRAILING = 208, kwTRANSACTION = 209, kwTRANSLATE = 210,
    kwTRANSLATION = 211, kwTRIM = 212, kwTRUE = 213, kwUNION = 214, kwUNIQUE = 215, kwUNKNOWN = 216,
    kwUPDATE = 217, kwUPPER = 218, kwUSAGE = 219, kwUSER = 220, kwUSING = 221, kwVALUE = 222,
    kwVALUES = 223, kwVARCHAR = 224, kwVARYING = 225, kwVIEW = 226, kwWHEN = 227, kwWHENEVER = 228,
    kwWHERE = 229, kwWITH = 230, kwWORK = 231, kwWRITE = 232, kwYEAR = 233, kwZONE = 234,
    kwPASSWORD = 235, kwBLOBBLOCKSIZE = 236, kwBLOBCOMPRESSIONMODE = 237,
    kwBLOBCOMPRESSIONALGORITHM = 238, kwLASTAUTOINC = 239, kwMODIFY = 240, kwNEW = 241,
    kwINDEX = 242, kwNOCASE = 243, kwLTRIM = 244, kwRTRIM = 245, kwPOS = 246, kwLENGTH = 247,
    kwSYSDATE = 248, kwNOW = 249, kwTOBLOB = 250, kwTODATE = 251, kwTOSTRING = 252,
    kwAUTOINDEXES = 253, kwNOAUTOINDEXES = 254, kwINCREMENT = 255, kwLASTVALUE = 256,
    kwMAXVALUE = 257, kwMINVALUE = 258, kwCYCLED = 259, kwNOMAXVALUE = 260, kwNOMINVALUE = 261,
    kwNOCYCLED = 262, kwINITIALVALUE = 263, kwRENAME = 264, kwNone = 265
};

}  // namespace kv::engine
