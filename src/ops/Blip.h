#pragma once

// The short synthesised interface cues.
enum class Blip { key, confirm, resolve };
