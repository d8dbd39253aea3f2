// Every value ReaderError() takes: 0, or the negative code of the step that
// failed. Only a few are compared (the callers say which); the others tell
// where a reading stopped, in tests and in a debugger. Each step has a value
// of its own, but for a few pairs of like steps that have always shared one
// (-1, -114, -121, -123, -125, -141, -144): those are listed together, and
// none of them is compared or stands for a reason of its own.
#pragma once

namespace tavrix {

// Loading a file (LoadDocumentImage).
inline constexpr int kErrCannotOpenFile = -1;
inline constexpr int kErrCannotLoadFile = -2;  // short, unreadable, not a regular file, no memory
// Beyond limits::kMaxImageBytes; told as "too large", so no other step may
// share it.
inline constexpr int kErrFileTooLarge = -2002;

// The scanning primitives (scanner.h).
inline constexpr int kErrSpaceRunsOff = -9;        // white space or a comment up to the end
inline constexpr int kErrNumberAtEnd = -3;         // an integer expected at the end
inline constexpr int kErrNumberRunsOff = -4;       // only white space before the end
inline constexpr int kErrNotNumber = -5;           // no digit
inline constexpr int kErrNumberTooLongAtEnd = -6;  // over 20 digits running to the end
inline constexpr int kErrNumberGlued = -7;         // digits followed by a regular byte
inline constexpr int kErrNumberTooLarge = -8;      // beyond int64_t
inline constexpr int kErrEmptyKeyword = -10;
inline constexpr int kErrKeywordNotFound = -11;  // searching backward
inline constexpr int kErrKeyBadRange = -20;      // a key searched in no range
inline constexpr int kErrKeyNotFound = -21;
inline constexpr int kErrKeyCommentRunsOff = -22;
inline constexpr int kErrKeyStringRunsOff = -23;
inline constexpr int kErrKeyRunsOff = -24;
inline constexpr int kErrReferenceNoR = -30;    // "N G" without "R"
inline constexpr int kErrReferenceGlued = -31;  // "R" followed by a regular byte

// The classic cross-reference table and trailer (xref.cc).
inline constexpr int kErrNoEofMarker = -40;
inline constexpr int kErrNoStartxref = -41;
inline constexpr int kErrStartxrefOffset = -42;
inline constexpr int kErrPrevCycle = -43;
inline constexpr int kErrNoXrefAtOffset = -44;
inline constexpr int kErrNotXrefKeyword = -45;
inline constexpr int kErrSubsectionFirst = -46;
inline constexpr int kErrSubsectionCount = -47;
inline constexpr int kErrXrefLineOffset = -48;
inline constexpr int kErrXrefLineGeneration = -49;
inline constexpr int kErrXrefLineRunsOff = -50;
inline constexpr int kErrXrefLineType = -51;
inline constexpr int kErrNextSubsectionCount = -52;
inline constexpr int kErrTrailerRunsOff = -53;
inline constexpr int kErrNoTrailerKeyword = -54;
inline constexpr int kErrTrailerKeywordGlued = -55;
inline constexpr int kErrTrailerDictionaryRunsOff = -56;
inline constexpr int kErrTrailerNotDictionary = -57;
inline constexpr int kErrTrailerDictionaryOpen = -58;
inline constexpr int kErrPrevOffset = -59;

// Objects through the table (objects.cc).
inline constexpr int kErrObjectNotInTable = -60;  // free, or offset 0
inline constexpr int kErrObjectOffsetOutside = -61;
inline constexpr int kErrObjectNumberMismatch = -62;
inline constexpr int kErrObjectGeneration = -63;
inline constexpr int kErrObjectNoObj = -64;
inline constexpr int kErrObjectBodyRunsOff = -65;

// Cross-reference streams (xref_stream.cc).
inline constexpr int kErrXrefStreamNotDictionary = -70;
inline constexpr int kErrXrefStreamDictionaryOpen = -71;
inline constexpr int kErrXrefStreamOffset = -72;
inline constexpr int kErrXrefStreamNumber = -73;
inline constexpr int kErrXrefStreamGeneration = -74;
inline constexpr int kErrXrefStreamNoObj = -75;
inline constexpr int kErrXrefStreamType = -76;
inline constexpr int kErrXrefStreamNoW = -77;
inline constexpr int kErrXrefStreamWNotArray = -78;
inline constexpr int kErrXrefStreamWidths = -79;
inline constexpr int kErrXrefStreamIndex = -80;
inline constexpr int kErrXrefStreamPrev = -81;
inline constexpr int kErrXrefStreamLength = -82;
inline constexpr int kErrXrefStreamData = -83;
inline constexpr int kErrXrefStreamPredictor = -84;
inline constexpr int kErrXrefStreamInflate = -85;
inline constexpr int kErrXrefStreamNoSize = -86;
inline constexpr int kErrImageTooShort = -90;
inline constexpr int kErrChainNoEofMarker = -91;
inline constexpr int kErrChainNoStartxref = -92;
inline constexpr int kErrChainStartxrefOffset = -93;
inline constexpr int kErrChainClassicSection = -94;
inline constexpr int kErrChainClassicNoSize = -95;
inline constexpr int kErrChainCycle = -96;

// Object streams and the converted image (convert.cc).
inline constexpr int kErrObjStmOffset = -97;
inline constexpr int kErrObjStmHeader = -98;
inline constexpr int kErrObjStmNotDictionary = -99;
inline constexpr int kErrObjStmDictionaryOpen = -100;
inline constexpr int kErrObjStmType = -101;
inline constexpr int kErrObjStmPredictor = -102;
inline constexpr int kErrObjStmCounts = -103;
inline constexpr int kErrObjStmData = -104;
inline constexpr int kErrObjStmNoEndobj = -105;
inline constexpr int kErrObjStmDecode = -106;
inline constexpr int kErrConvertedTooLarge = -107;
inline constexpr int kErrConvertedTableLine = -108;

// The catalog (analysis.cc) and its display entries (catalog.cc).
inline constexpr int kErrCatalogNotInTable = -111;
inline constexpr int kErrCatalogNoBody = -112;
inline constexpr int kErrCatalogNotDictionary = -113;
inline constexpr int kErrCatalogOpen = -114;
inline constexpr int kErrOpenActionOpen = -114;  // an /OpenAction dictionary without its end
inline constexpr int kErrCatalogNoType = -115;
inline constexpr int kErrCatalogTypeRunsOff = -116;
inline constexpr int kErrCatalogWrongType = -117;
inline constexpr int kErrCatalogTypeGlued = -118;

// The page tree (analysis.cc), with the display entries, which share values
// of this range.
inline constexpr int kErrNoPagesKey = -119;
inline constexpr int kErrPagesNotNumber = -120;
inline constexpr int kErrPagesGeneration = -121;
inline constexpr int kErrDisplayGeneration = -121;
inline constexpr int kErrDisplayValue = -122;  // a display value runs off or is malformed
inline constexpr int kErrPagesNotReference = -123;
inline constexpr int kErrDisplayNotReference = -123;
inline constexpr int kErrPageRootNotInTable = -124;
inline constexpr int kErrPageRootNoBody = -125;
inline constexpr int kErrDisplayObjectMissing = -125;
inline constexpr int kErrPageRootNotDictionary = -126;
inline constexpr int kErrPageRootOpen = -127;
inline constexpr int kErrPageRootNoType = -128;
inline constexpr int kErrPageRootTypeRunsOff = -129;
inline constexpr int kErrPageRootWrongType = -130;
inline constexpr int kErrPageRootCount = -131;
inline constexpr int kErrPageRootNoKids = -132;
inline constexpr int kErrPageRootKidsRunsOff = -133;
inline constexpr int kErrPageRootKidsNotArray = -134;
inline constexpr int kErrKidsRunOff = -135;
// A kid of /Kids (in the page tree, or in a name tree) is no "N G R" to an
// object in the table.
inline constexpr int kErrKidNotReference = -136;
inline constexpr int kErrPageNodeTwice = -137;
inline constexpr int kErrPageTreeTooDeep = -138;
inline constexpr int kErrKidGeneration = -140;
inline constexpr int kErrKidRunsOff = -141;
inline constexpr int kErrKidNoR = -142;
inline constexpr int kErrKidNotInTable = -143;
inline constexpr int kErrPageNodeBad = -144;  // a node or page that is no usable dictionary
inline constexpr int kErrTooManyPages = -148;
inline constexpr int kErrNoPages = -149;

// The outlines and named destinations (outlines.cc).
inline constexpr int kErrOutlineRunsOff = -141;
inline constexpr int kErrNameTreeNodeBad = -144;
inline constexpr int kErrOutlineWrongValue = -151;  // not the dictionary or array expected
inline constexpr int kErrOutlineDictionaryAtEnd = -152;
inline constexpr int kErrOutlineSingleAngle = -153;  // "<" without a second "<"
inline constexpr int kErrOutlineDictionaryOpen =
    -154;  // also: a leaf without /Names, a holder without /D
inline constexpr int kErrDestsName = -155;
inline constexpr int kErrDestsKeyGlued = -158;
inline constexpr int kErrOutlineReference =
    -161;                                      // a reference without its generation, or a bad one
inline constexpr int kErrOutlineValue = -162;  // an item's /Count, or a named destination
inline constexpr int kErrOutlineReferenceNoR = -163;
inline constexpr int kErrOutlineObjectMissing = -164;
inline constexpr int kErrTooManyOutlineItems = -165;
inline constexpr int kErrOutlineLoop = -166;
inline constexpr int kErrOutlineTooDeep = -167;
inline constexpr int kErrNameTreeLoop = -168;
inline constexpr int kErrNamedDestinationValue = -1624;

// The repair by an object scan (repair.cc).
inline constexpr int kErrRepairNoObject = -170;         // no object header in the file
inline constexpr int kErrRepairFirstObjectOpen = -171;  // the first object has no end
inline constexpr int kErrRepairTooLarge = -172;         // the rebuilt table would not fit
inline constexpr int kErrRepairCancelled = -173;
// An object stream holds more than the inflate caps of limits.h allow: the
// repair fails rather than leave its objects out.
inline constexpr int kErrRepairOverLimit = -174;

// Copying objects (copy.cc).
inline constexpr int kErrCopy = -216;  // an object or reference that cannot be copied
inline constexpr int kErrCopyNoObjects = -217;
inline constexpr int kErrCopyPageNotDictionary = -227;
// The output passed what the offsets of a classic table (ten digits) can
// reach.
inline constexpr int kErrCopyTooLarge = -228;
// The chosen pages list more annotations than limits.h allows.
inline constexpr int kErrCopyTooManyAnnotations = -229;
inline constexpr int kErrCopyPageOpen = -232;
inline constexpr int kErrCopyPageParents = -236;

// The writers (frame.cc, writer.cc, outline_write.cc, secure_output.cc).
inline constexpr int kErrWriterAllocation = -300;
inline constexpr int kErrHeaderBlank = -302;
inline constexpr int kErrHeaderMissing = -303;
inline constexpr int kErrHeaderRunsOff = -304;
inline constexpr int kErrHeaderEndsAfterVersion = -305;
inline constexpr int kErrHeaderCommentRunsOff = -306;
inline constexpr int kErrHeaderEndsAfterComment = -307;
inline constexpr int kErrOpenViewRunsOff = -312;
inline constexpr int kErrPageCopy = -315;
inline constexpr int kErrLateAllocation = -316;
// An outline the writer cannot write (an entry list that does not fit the
// inputs, or too many objects).
inline constexpr int kErrOutlineWrite = -323;
inline constexpr int kErrTooLarge = -320;
inline constexpr int kErrEncryptOutput = -321;  // the encryption of a composed output failed
// An object the output numbers (and so refers to) was never written: a
// fault of the writer, never saved as a file with a dangling reference.
inline constexpr int kErrUnwrittenObject = -322;
// Something other than memory exhaustion escaped a job (a front end's
// prompt or progress display that threw).
inline constexpr int kErrJobException = -399;

// The Standard security handler's /Encrypt dictionary (handler.cc).
inline constexpr int kErrEncryptPosition = -400;  // the recorded position is not inside the image
inline constexpr int kErrEncryptGeneration = -401;
inline constexpr int kErrEncryptNotReference = -402;
inline constexpr int kErrEncryptNotInTable = -403;
inline constexpr int kErrEncryptNoObject = -404;
inline constexpr int kErrEncryptNotDictionary = -405;
inline constexpr int kErrEncryptNoEnd = -406;
inline constexpr int kErrNoU = -407;
inline constexpr int kErrBadU = -408;
inline constexpr int kErrNoO = -409;
inline constexpr int kErrBadO = -410;
inline constexpr int kErrNoFilter = -411;
inline constexpr int kErrBadFilter = -412;
inline constexpr int kErrBadV = -413;
inline constexpr int kErrNoR = -414;
inline constexpr int kErrBadR = -415;
inline constexpr int kErrNoP = -416;
inline constexpr int kErrBadP = -417;
inline constexpr int kErrBadLength = -418;
// Why IsSupportedHandler refuses a document's values: AES values outside the
// rules (a revision after 6, crypt filters it cannot handle, broken /OE,
// /UE or /Perms) or any other handler outside the rules. And why an
// unlocking fails after the password opened the file key: /Perms does not
// hold the document's /P.
inline constexpr int kErrAesHandler = -419;
inline constexpr int kErrUnsupportedHandler = -420;
inline constexpr int kErrDamagedSecurity = -421;

// The page dictionaries (page_dict.cc).
inline constexpr int kErrPageNumber = -500;  // also: fewer page lines than pages
inline constexpr int kErrPageGeneration = -501;
inline constexpr int kErrPageNotDictionary = -502;
inline constexpr int kErrDroppedValue = -503;
inline constexpr int kErrMask = -506;
inline constexpr int kErrFirstHolder = -507;  // -507 to -510, one per attribute
inline constexpr int kErrHolderBody = -511;
inline constexpr int kErrHolderNotDictionary = -512;
inline constexpr int kErrKeyMissing = -513;
inline constexpr int kErrValueEnds = -514;
inline constexpr int kErrValueForm = -515;
inline constexpr int kErrReferenceR = -517;
inline constexpr int kErrRotateReferenceR = -518;
inline constexpr int kErrRotateValue = -520;
inline constexpr int kErrPageDictCancelled = -1;

// The secured writer (WriteSecuredImage).
inline constexpr int kErrSecuredNoObject = -601;   // an object's header is missing
inline constexpr int kErrSecuredMalformed = -602;  // no "endobj", or a broken token
inline constexpr int kErrSecuredNoLength = -603;   // a stream without a usable /Length
inline constexpr int kErrSecuredStreamEnd = -604;  // stream data past the image end
inline constexpr int kErrSecuredInfoText = -605;   // the new Info text is too long
inline constexpr int kErrSecuredString = -606;     // an unterminated or too long string
inline constexpr int kErrSecuredTooLarge = -607;   // the output exceeds what a table can hold
inline constexpr int kErrSecuredOutOfMemory = -608;
inline constexpr int kErrSecuredCancelled = -609;
inline constexpr int kErrSecuredOutput = -610;     // the target took no more (its failure says why)
inline constexpr int kErrSecuredCipher = -611;     // AES data too short or badly padded
inline constexpr int kErrSecuredUnwritten = -612;  // an object of the table was not written
// The Encrypt dictionary would need a number above the object-number cap.
inline constexpr int kErrSecuredNumbersFull = -613;

// The opening of a document and the jobs.
inline constexpr int kErrEncryptedXrefStream = -1000;
// The output page tree's plan (page_tree.cc) and its nodes' text.
inline constexpr int kErrPageTreeNodes = -1002;    // node table not allocated
inline constexpr int kErrPageTreePages = -1003;    // page-number list not allocated
inline constexpr int kErrPageTreeParents = -1004;  // parent list not allocated
inline constexpr int kErrPageTreePlan = -1005;     // no valid tree for this page count
inline constexpr int kErrPageTreeNodeText = -1007;
inline constexpr int kErrCannotCreateOutput = -2000;
// A source could not be read completely while the job ran (a mapped file
// shrank or its device failed): what was read cannot be saved.
inline constexpr int kErrSourceChanged = -2001;
// The merge job's inputs.
inline constexpr int kErrDifferentSecurity = -3001;
inline constexpr int kErrMergeCannotLoad = -12345;
inline constexpr int kErrMergeCannotOpen = -12346;
inline constexpr int kErrMergeNoPages = -12347;

}  // namespace tavrix
