// The digital TV tuner values, read from "DVBConfiguration2" (or the older
// "DVBConfiguration" while the newer section has no symbol rate).
QMV_DVB_VALUE(S, BDATuner, L"")
QMV_DVB_VALUE(S, BDAReceiver, L"")
QMV_DVB_VALUE(I, BDAScanFreqStart, 474000)
QMV_DVB_VALUE(I, BDAScanFreqEnd, 858000)
QMV_DVB_VALUE(I, BDABandWidth, 8)
QMV_DVB_VALUE(I, BDASymbolRate, 0)
QMV_DVB_VALUE(B, BDAUseOffset, false)
QMV_DVB_VALUE(I, BDAOffset, 166)
QMV_DVB_VALUE(B, BDAIgnoreEncryptedChannels, false)
QMV_DVB_VALUE(I, LastChannel, -1)
QMV_DVB_VALUE(I, RebuildFilterGraph, 2)
QMV_DVB_VALUE(I, StopFilterGraph, 2)
