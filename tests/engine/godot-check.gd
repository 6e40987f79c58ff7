# Loads SpriteFrames resources as a Godot 3 game does and writes what Godot
# made of them to res://loaded.json: for each resource listed in
# res://resources.txt (one res:// path a line), its animations with their loop,
# speed and frames, each frame's region and margin, its atlas's path, and the
# region's pixels as the imported atlas holds them (RGBA8, in hex).
extends SceneTree

func frame_of(texture):
	var image = texture.atlas.get_data()
	image.convert(Image.FORMAT_RGBA8)
	var r = texture.region
	var m = texture.margin
	return {
		"atlas": texture.atlas.resource_path,
		"region": [r.position.x, r.position.y, r.size.x, r.size.y],
		"margin": [m.position.x, m.position.y, m.size.x, m.size.y],
		"pixels": image.get_rect(r).get_data().hex_encode(),
	}

func _init():
	var list = File.new()
	list.open("res://resources.txt", File.READ)
	var out = {}
	while not list.eof_reached():
		var path = list.get_line()
		if path == "":
			continue
		var frames = load(path)
		if frames == null or not (frames is SpriteFrames):
			out[path] = null
			continue
		var animations = []
		for name in frames.get_animation_names():
			var textures = []
			for i in range(frames.get_frame_count(name)):
				textures.append(frame_of(frames.get_frame(name, i)))
			animations.append({"name": name, "loop": frames.get_animation_loop(name),
					"speed": frames.get_animation_speed(name), "frames": textures})
		out[path] = animations
	list.close()
	var file = File.new()
	file.open("res://loaded.json", File.WRITE)
	file.store_string(to_json(out))
	file.close()
	quit()
