#include "compress.h"

#include <cstring>

std::uint32_t Compressor::compress(const std::uint8_t* source, std::uint16_t length,
                                   std::uint8_t* destination) {
    input = source;
    inputLength = length;
    output = destination;
    outputLength = 0;
    for (std::uint32_t stream = 0; stream < 2; ++stream) {
        inputPosition = stream;
        // A stream without bytes (a record shorter than 2) has no codes.
        state = moreBytes() ? nothingRead : finished;
        while (state != finished) {
            switch (state) {
            case nothingRead: nothingReadProcessing(); break;
            case oneCodeRead: oneCodeReadProcessing(); break;
            case buildRepeatString: buildRepeatStringProcessing(); break;
            case buildCollectionString: buildCollectionStringProcessing(); break;
            case finished: break;
            }
        }
    }
    return outputLength;
}

std::uint8_t Compressor::takeByte() {
    const std::uint8_t byte = input[inputPosition];
    inputPosition += 2;
    return byte;
}

void Compressor::emitRepeat() {
    emit(static_cast<std::uint8_t>(repeatCount - 1));
    emit(repeatValue);
}

void Compressor::emitCollection() {
    emit(static_cast<std::uint8_t>(literalCode + collectionLength - 1));
    std::memcpy(output + outputLength, collection, collectionLength);
    outputLength += collectionLength;
}

void Compressor::nothingReadProcessing() {
    firstValue = takeByte();
    if (moreBytes()) {
        state = oneCodeRead;
        return;
    }
    emit(literalCode);
    emit(firstValue);
    state = finished;
}

void Compressor::oneCodeReadProcessing() {
    currentValue = takeByte();
    if (moreBytes()) {
        if (currentValue == firstValue) {
            repeatValue = currentValue;
            repeatCount = 2;
            state = buildRepeatString;
        } else {
            collection[0] = firstValue;
            collection[1] = currentValue;
            collectionLength = 2;
            state = buildCollectionString;
        }
        return;
    }
    if (currentValue == firstValue) {
        emit(0x01);
        emit(currentValue);
    } else {
        emit(literalCode + 1);
        emit(firstValue);
        emit(currentValue);
    }
    state = finished;
}

void Compressor::buildRepeatStringProcessing() {
    // Stays in this state over a whole string of equal bytes.
    for (;;) {
        currentValue = input[inputPosition];
        if (currentValue != repeatValue) {
            // The differing byte is taken afresh in nothingRead.
            emitRepeat();
            state = nothingRead;
            return;
        }
        ++repeatCount;
        inputPosition += 2;
        if (!moreBytes()) {
            emitRepeat();
            state = finished;
            return;
        }
        if (repeatCount == maxCodeLength) {
            emitRepeat();
            state = nothingRead;
            return;
        }
    }
}

void Compressor::buildCollectionStringProcessing() {
    // Stays in this state over a whole string of differing bytes.
    for (;;) {
        currentValue = input[inputPosition];
        if (currentValue == collection[collectionLength - 1]) {
            // Two equal bytes end the literal: the last collected byte and
            // this one become a repeat of two, so buildRepeatString looks at
            // this byte again.
            --collectionLength;
            if (collectionLength > 0) emitCollection();
            repeatValue = currentValue;
            repeatCount = 1;
            state = buildRepeatString;
            return;
        }
        collection[collectionLength++] = currentValue;
        inputPosition += 2;
        if (!moreBytes()) {
            emitCollection();
            state = finished;
            return;
        }
        if (collectionLength == maxCodeLength) {
            emitCollection();
            state = nothingRead;
            return;
        }
    }
}
